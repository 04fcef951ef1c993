#include "unzip/entry_names.h"

#include <fnmatch.h>

#include <vector>

namespace unzip {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Separator(char c) { return c == '/' || c == '\\'; }

bool Forbidden(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127 || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
         c == '|' || c == '"';
}

std::string WithSlashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c == '\\' ? '/' : c;
  return out;
}

}  // namespace

CheckedName CheckEntryName(std::string_view stored) {
  CheckedName checked;
  if (!stored.empty() && Separator(stored.front())) {
    checked.verdict = NameVerdict::kAbsolute;
    return checked;
  }
  if (stored.size() >= 2 && stored[1] == ':') {
    checked.verdict = NameVerdict::kDrive;
    return checked;
  }
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && !Separator(stored[i])) {
      if (Forbidden(stored[i])) {
        checked.verdict = NameVerdict::kBadCharacter;
        return checked;
      }
      part += Upper(stored[i]);
      continue;
    }
    if (part == "..") {
      checked.verdict = NameVerdict::kParent;
      return checked;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  if (parts.empty()) return checked;  // kEmpty
  checked.verdict = NameVerdict::kInside;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) checked.name += '\\';
    checked.name += parts[i];
  }
  return checked;
}

const char* RefusalText(NameVerdict verdict) {
  switch (verdict) {
    case NameVerdict::kInside: return "";
    case NameVerdict::kAbsolute: return "an absolute path";
    case NameVerdict::kDrive: return "a drive letter";
    case NameVerdict::kParent: return "a \"..\" part";
    case NameVerdict::kBadCharacter: return "a character no DOS name may hold";
    case NameVerdict::kEmpty: return "no name";
  }
  return "";
}

std::string ComparableName(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '/' ? '\\' : Upper(c);
  return out;
}

bool NameMatches(std::string_view pattern, std::string_view entry) {
  const std::string p = WithSlashes(ComparableName(pattern));
  const std::string e = WithSlashes(ComparableName(entry));
  return fnmatch(p.c_str(), e.c_str(), FNM_PATHNAME | FNM_NOESCAPE) == 0;
}

}  // namespace unzip
