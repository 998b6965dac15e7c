#include "exchange/vcard_merge.h"

#include <algorithm>
#include <map>
#include <optional>

#include "exchange/text.h"

namespace corvane::exchange {

namespace {

// One logical line of the original: its bytes as they stand (folds and line end included)
// and the line unfolded.
struct Original {
  std::string_view raw;
  std::string unfolded;
  std::optional<Property> prop;
};

std::vector<Original> logical_lines(std::string_view text) {
  std::vector<Original> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view content = text.substr(pos, end - pos);
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
      content.remove_suffix(1);
    const bool continues = !lines.empty() && !content.empty() &&
                           (content.front() == ' ' || content.front() == '\t');
    if (continues) {
      Original& last = lines.back();
      last.raw = text.substr(last.raw.data() - text.data(), end - (last.raw.data() - text.data()));
      last.unfolded += content.substr(1);
    } else {
      lines.push_back({text.substr(pos, end - pos), std::string(content), std::nullopt});
    }
    pos = end;
  }
  for (Original& l : lines) {
    std::string why;
    l.prop = parse_property(l.unfolded, &why);
  }
  return lines;
}

// Properties a contact holds at most one of: the first in the original is the one the
// fields came from, whatever its value now looks like.
bool single(std::string_view name) {
  return name == "FN" || name == "N" || name == "ORG" || name == "ADR" || name == "BDAY" ||
         name.starts_with("X-CORVANE-");
}

bool structured(std::string_view name) { return name == "N" || name == "ADR" || name == "ORG"; }

// What two lines of a property must share to be the same entry: a phone's digits (without
// the North American 1), an address in any letter case, any other value as it stands.
std::string value_key(const Property& p) {
  std::string v = unescape_text(p.value);
  if (p.name == "TEL") {
    std::string digits;
    for (char c : v)
      if (c >= '0' && c <= '9') digits += c;
    if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
    return digits;
  }
  if (p.name == "EMAIL") std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return v;
}

// The parts of a raw structured value, split at the semicolons no backslash escapes.
std::vector<std::string> raw_parts(std::string_view value) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      parts.back() += value.substr(i, 2);
      ++i;
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  return parts;
}

// The original's name and parameters as written (the unfolded line before the value's
// colon), without what said how the old value was encoded.
std::string header_without_encoding(const Original& o) {
  const std::string head = o.unfolded.substr(0, o.unfolded.size() - o.prop->value.size() - 1);
  std::vector<std::string> segments(1);
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      segments.emplace_back();
      continue;
    }
    segments.back() += c;
  }
  std::string out = segments[0];
  for (size_t i = 1; i < segments.size(); ++i) {
    const std::string up = ascii_upper(segments[i]);
    if (up.starts_with("ENCODING=") || up.starts_with("CHARSET=") || up == "QUOTED-PRINTABLE" ||
        up == "BASE64" || up == "B" || up == "8BIT")
      continue;
    out += ";" + segments[i];
  }
  return out;
}

// The original line o given the value `after` has where it had `before`'s.
std::string replaced(const Original& o, const Property& before, const Property& after,
                     std::string_view after_line) {
  const std::string group = o.prop->group.empty() ? "" : o.prop->group + ".";
  // Our own properties carry their parameters (a user field's LABEL) with them.
  if (after.name.starts_with("X-CORVANE-")) return group + std::string(after_line);
  std::string value = after.value;
  if (structured(after.name)) {
    std::vector<std::string> held = raw_parts(o.prop->value);
    const std::vector<std::string> was = raw_parts(before.value), now = raw_parts(after.value);
    const size_t n = std::max(was.size(), now.size());
    if (held.size() < n) held.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const std::string w = i < was.size() ? was[i] : "", v = i < now.size() ? now[i] : "";
      if (w != v) held[i] = v;
    }
    value.clear();
    for (size_t i = 0; i < held.size(); ++i) value += (i ? ";" : "") + held[i];
  }
  return header_without_encoding(o) + ":" + value;
}

struct Parsed {
  std::string line;
  Property prop;
};

std::vector<Parsed> parsed(const std::vector<std::string>& lines) {
  std::vector<Parsed> out;
  for (const std::string& l : lines) {
    std::string why;
    if (auto p = parse_property(l, &why)) out.push_back({l, std::move(*p)});
  }
  return out;
}

}  // namespace

std::string merge_card(std::string_view original, const std::vector<std::string>& before,
                       const std::vector<std::string>& after) {
  if (before == after) return std::string(original);
  std::vector<Original> lines = logical_lines(original);
  const std::vector<Parsed> was = parsed(before), now = parsed(after);

  std::vector<std::string> names;
  for (const auto* side : {&now, &was})
    for (const Parsed& p : *side)
      if (std::ranges::find(names, p.prop.name) == names.end()) names.push_back(p.prop.name);

  std::vector<bool> consumed(lines.size(), false), dropped(lines.size(), false);
  std::vector<std::optional<std::string>> replacement(lines.size());
  std::map<size_t, std::vector<std::string>> insert_before;
  size_t end_at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].prop && lines[i].prop->name == "END") end_at = i;

  for (const std::string& name : names) {
    std::vector<const Parsed*> gone, added;
    for (const Parsed& p : was)
      if (p.prop.name == name) gone.push_back(&p);
    for (const Parsed& p : now) {
      if (p.prop.name != name) continue;
      const auto same = std::ranges::find_if(gone, [&](const Parsed* g) { return g->line == p.line; });
      if (same != gone.end())
        gone.erase(same);
      else
        added.push_back(&p);
    }
    if (gone.empty() && added.empty()) continue;

    size_t next_added = 0;
    for (const Parsed* g : gone) {
      const std::string key = value_key(g->prop);
      std::optional<size_t> at;
      for (size_t i = 0; i < lines.size() && !at; ++i)
        if (!consumed[i] && lines[i].prop && lines[i].prop->name == name &&
            value_key(*lines[i].prop) == key)
          at = i;
      for (size_t i = 0; i < lines.size() && !at && single(name); ++i)
        if (!consumed[i] && lines[i].prop && lines[i].prop->name == name) at = i;
      if (!at) continue;  // the original no longer has it: nothing to take away
      consumed[*at] = true;
      if (next_added < added.size()) {
        const Parsed* a = added[next_added++];
        replacement[*at] = replaced(lines[*at], g->prop, a->prop, a->line);
      } else {
        dropped[*at] = true;
      }
    }
    // The rest after the last line of the same name, else before the card's end.
    size_t where = end_at;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].prop && lines[i].prop->name == name && !dropped[i]) where = i + 1;
    for (; next_added < added.size(); ++next_added)
      insert_before[where].push_back(added[next_added]->line);
  }

  std::string out;
  out.reserve(original.size() + 128);
  for (size_t i = 0; i <= lines.size(); ++i) {
    if (auto it = insert_before.find(i); it != insert_before.end()) {
      // A line appended after a last line that had no line end of its own.
      if (!out.empty() && out.back() != '\n') out += "\r\n";
      for (const std::string& l : it->second) append_folded(out, l);
    }
    if (i == lines.size()) break;
    if (dropped[i]) continue;
    if (replacement[i]) {
      if (!out.empty() && out.back() != '\n') out += "\r\n";
      append_folded(out, *replacement[i]);
      continue;
    }
    out += lines[i].raw;
  }
  return out;
}

}  // namespace corvane::exchange
