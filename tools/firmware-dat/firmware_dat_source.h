// The text source of a firmware description file:
//
//   # a comment; blank lines are skipped
//   date 2012-04-24              the file's date, once
//   model 22010 1                a record: system id (0-65535), remote type (32-bit)
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "firmware_dat_file.h"

namespace firmware_dat {

struct SourceError {
  int line = 0;  // 0: the source as a whole
  std::string message;
};

std::variant<Contents, SourceError> parseSource(std::string_view text);

}  // namespace firmware_dat
