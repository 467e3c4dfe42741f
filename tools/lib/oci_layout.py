#!/usr/bin/env python3
"""Writes the OCI image layout of ostrelle's container image from its layers.

Usage: oci_layout.py LAYOUT REF VERSION REVISION EPOCH DESCRIPTION ARCH=LAYER...
Each LAYER is the gzip-compressed tar of one image's file system, ARCH its
platform's architecture (amd64, arm64). LAYOUT gets oci-layout, index.json and
blobs/sha256/: for each ARCH a config (entrypoint /usr/bin/ostrelle, the
org.opencontainers.image.* labels, dated at EPOCH) and a manifest, then one
image index of the manifests, which index.json names REF. The JSON is compact
and its members in a fixed order, so that the digests depend on the inputs alone.
"""
import datetime
import gzip
import hashlib
import json
import os
import sys

ENTRYPOINT = "/usr/bin/ostrelle"


def write_blob(layout, data, media_type):
    """Stores DATA as a blob and returns its descriptor."""
    digest = hashlib.sha256(data).hexdigest()
    with open(os.path.join(layout, "blobs", "sha256", digest), "wb") as f:
        f.write(data)
    return {"mediaType": media_type, "digest": "sha256:" + digest, "size": len(data)}


def encode(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=True).encode()


def main(argv):
    if len(argv) < 8:
        sys.exit(__doc__)
    layout, ref, version, revision, epoch, description = argv[1:7]
    created = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    labels = {
        "org.opencontainers.image.title": "ostrelle",
        "org.opencontainers.image.description": description,
        "org.opencontainers.image.version": version,
        "org.opencontainers.image.revision": revision,
        "org.opencontainers.image.created": created,
    }
    os.makedirs(os.path.join(layout, "blobs", "sha256"))
    manifests = []
    for arg in argv[7:]:
        arch, layer_path = arg.split("=", 1)
        with open(layer_path, "rb") as f:
            layer = f.read()
        layer_desc = write_blob(layout, layer, "application/vnd.oci.image.layer.v1.tar+gzip")
        config = {
            "created": created,
            "architecture": arch,
            "os": "linux",
            "config": {"Entrypoint": [ENTRYPOINT], "Labels": labels},
            "rootfs": {"type": "layers", "diff_ids": ["sha256:" + hashlib.sha256(gzip.decompress(layer)).hexdigest()]},
        }
        config_desc = write_blob(layout, encode(config), "application/vnd.oci.image.config.v1+json")
        manifest = {
            "schemaVersion": 2,
            "mediaType": "application/vnd.oci.image.manifest.v1+json",
            "config": config_desc,
            "layers": [layer_desc],
        }
        desc = write_blob(layout, encode(manifest), manifest["mediaType"])
        desc["platform"] = {"architecture": arch, "os": "linux"}
        manifests.append(desc)
    index = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json", "manifests": manifests}
    index_desc = write_blob(layout, encode(index), index["mediaType"])
    index_desc["annotations"] = {"org.opencontainers.image.ref.name": ref}
    top = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json", "manifests": [index_desc]}
    with open(os.path.join(layout, "index.json"), "wb") as f:
        f.write(encode(top))
    with open(os.path.join(layout, "oci-layout"), "wb") as f:
        f.write(encode({"imageLayoutVersion": "1.0.0"}))


if __name__ == "__main__":
    main(sys.argv)
