// The authors' names of one workbook, each held once. Formats that write
// the author beside every note (ods, XML 2003, xls) give the same name
// again and again; its comments then share one string, so what the
// workbook costs follows its distinct names, not its notes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "workbook.h"

namespace wb::detail {

class AuthorNames {
 public:
  SharedText get(std::string_view name) {
    if (name.empty()) return {};
    // Notes of one author mostly follow one another.
    if (last_ == name) return last_;
    auto it = byName_.find(name);
    if (it == byName_.end()) {
      SharedText text{std::string(name)};
      // The key views the shared string, which never moves.
      it = byName_.emplace(std::string_view(text.str()), text).first;
    }
    last_ = it->second;
    return last_;
  }

 private:
  SharedText last_;
  std::unordered_map<std::string_view, SharedText> byName_;
};

}  // namespace wb::detail
