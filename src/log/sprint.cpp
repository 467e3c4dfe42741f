/*
 * Renders values as text, joined directly or through a template. Both entry points append to one
 * string through appendVerb, which switches on the kind held and calls itself for list elements. A
 * verb that does not fit goes to appendBadVerb, which prints the value again with 'v'; every kind
 * accepts that verb, so the detour cannot repeat.
 */
#include "log/sprint.h"

#include "text/text.h"

namespace ostrelle::log {
namespace {

std::string_view typeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText: return "string";
    case Value::Kind::kInt: return "int";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kTexts: return "[]string";
    case Value::Kind::kList: return "[]interface {}";
    case Value::Kind::kError: return "error";
  }
  return "?";
}

// Declared ahead because it and appendBadVerb call each other.
void appendVerb(std::string& out, const Value& v, char32_t verb, std::string_view verbText);

// "%!d(string=x)": the verb does not fit the value.
void appendBadVerb(std::string& out, const Value& v, std::string_view verbText) {
  out += "%!";
  out += verbText;
  out += '(';
  out += typeName(v);
  out += '=';
  appendVerb(out, v, U'v', "v");
  out += ')';
}

void appendVerb(std::string& out, const Value& v, char32_t verb, std::string_view verbText) {
  switch (v.kind()) {
    case Value::Kind::kText:
      if (verb == U's' || verb == U'v') {
        out += v.Text();
      } else if (verb == U'q') {
        out += text::Quote(v.Text());
      } else {
        appendBadVerb(out, v, verbText);
      }
      return;
    case Value::Kind::kInt:
      if (verb == U'd' || verb == U'v') {
        out += std::to_string(v.Int());
      } else {
        appendBadVerb(out, v, verbText);
      }
      return;
    case Value::Kind::kBool:
      if (verb == U't' || verb == U'v') {
        out += v.Bool() ? "true" : "false";
      } else {
        appendBadVerb(out, v, verbText);
      }
      return;
    case Value::Kind::kError: {
      const Error& e = v.Err();
      // An empty error prints bare only for %v; %s, %q and even %w give the form "%!s(<nil>)",
      // without a type name.
      if (!e) {
        if (verb == U'v') {
          out += "<nil>";
        } else {
          out += "%!";
          out += verbText;
          out += "(<nil>)";
        }
      } else if (verb == U's' || verb == U'v' || verb == U'w') {
        out += e.Message();
      } else if (verb == U'q') {
        out += text::Quote(e.Message());
      } else {
        appendBadVerb(out, v, verbText);
      }
      return;
    }
    case Value::Kind::kTexts:
    case Value::Kind::kList: break;
  }
  // Lists: %w wants an error; every other verb applies to each element.
  if (verb == U'w') {
    // The list is reported once as a whole: texts a and b give "%!w([]string=[a b])".
    appendBadVerb(out, v, verbText);
    return;
  }
  // Mismatches show up per element, so %d on texts a and b gives "[%!d(string=a) %!d(string=b)]",
  // while an empty list gives "[]" even for an unknown verb.
  out += '[';
  if (v.kind() == Value::Kind::kTexts) {
    bool first = true;
    for (const std::string& s : v.Texts()) {
      if (!first) out += ' ';
      first = false;
      appendVerb(out, Value(s), verb, verbText);
    }
  } else {
    bool first = true;
    for (const Value& e : v.List()) {
      if (!first) out += ' ';
      first = false;
      appendVerb(out, e, verb, verbText);
    }
  }
  out += ']';
}

}  // namespace

std::string Sprint(const std::vector<Value>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // For example 1, 2, "a", 3 gives "1 2a3".
    if (i > 0 && !values[i].IsText() && !values[i - 1].IsText()) out += ' ';
    appendVerb(out, values[i], U'v', "v");
  }
  return out;
}

std::string Sprintf(std::string_view format, const std::vector<Value>& values) {
  std::string out;
  std::size_t next = 0;  // index of the next unused value
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    text::Rune r = text::DecodeRune(format, i);
    std::string verbText;
    if (r.valid) {
      verbText.assign(format.substr(i, r.len));
    } else {
      // Undecodable bytes are echoed as the replacement character instead of being copied raw into
      // the message.
      text::AppendRune(verbText, text::kReplacementChar);
    }
    i += r.len;
    // Tested before the supply of values, because "%%" uses none and must work when all are spent.
    if (r.cp == U'%') {
      out += '%';
      continue;
    }
    if (next >= values.size()) {
      out += "%!";
      out += verbText;
      out += "(MISSING)";
      continue;
    }
    // The value counts as used even when the verb does not fit, so later verbs keep their
    // positions.
    appendVerb(out, values[next++], r.cp, verbText);
  }
  // "%d" with 1, "x" and 2 ends as "1%!(EXTRA string=x, int=2)".
  if (next < values.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < values.size(); ++k) {
      if (k > next) out += ", ";
      out += typeName(values[k]);
      out += '=';
      appendVerb(out, values[k], U'v', "v");
    }
    out += ')';
  }
  return out;
}

}  // namespace ostrelle::log
