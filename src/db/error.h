#pragma once
// DbError: the one failure value of every data-store operation, with its display and debug texts.

#include <string>
#include <string_view>

#include "common/error.h"

namespace fennimar {

enum class DbErrorKind { Sqlite, Migration, Io, Corrupt };

// `text` is the carried error's own text (SQLite's message, the conversion failure, the OS
// message...); the display text is db_error_display's, made where the answer is made.
struct DbError : Error<DbErrorKind> {
    // SQLite's extended result code or the OS errno; 0 when the failure is our own.
    int code = 0;
};

// Sqlite variant carrying SQLite's code and message.
DbError db_error_sqlite(int code, std::string message);
// Sqlite variant for a failure of the access layer itself (binding, column reads, missing row).
DbError db_error_access(std::string message);
// A stored text the row mapper does not accept: "Conversion error from type {type} at index: {i},
// {msg}".
DbError db_error_conversion(std::string_view stored_type, int index, std::string_view message);
// "Query returned no rows": a statement that must give a row gave none.
DbError db_error_no_rows();
DbError db_error_migration(std::string text);
DbError db_error_io(int errno_value, std::string text);
DbError db_error_corrupt(std::string text);

// "数据库错误: {}", "数据库迁移失败: {}", "IO 错误: {}" or "数据格式错误: {}".
std::string db_error_display(const DbError& e);
// Variant name and the carried value in parentheses, e.g. Corrupt("...") — start-up's failure line.
std::string db_error_debug(const DbError& e);

}  // namespace fennimar
