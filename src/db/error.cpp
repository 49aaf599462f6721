/*
 * Builds the data store's failure values and renders them as text. The constructors fix the kind
 * and the code; conversion and no-row failures go through db_error_access, so they carry the
 * Sqlite kind with code 0. Both renderers switch on the kind: one puts a readable prefix before
 * the text, the other writes the variant name around the quoted text.
 */
#include "db/error.h"

#include "common/quote.h"

namespace fennimar {

DbError db_error_sqlite(int code, std::string message) {
    return DbError{{DbErrorKind::Sqlite, std::move(message)}, code};
}

DbError db_error_access(std::string message) {
    return DbError{{DbErrorKind::Sqlite, std::move(message)}, 0};
}

// Type Text, index 3 and message m give "Conversion error from type Text at index: 3, m".
DbError db_error_conversion(std::string_view stored_type, int index, std::string_view message) {
    std::string text = "Conversion error from type ";
    text += stored_type;
    text += " at index: " + std::to_string(index) + ", ";
    text += message;
    return db_error_access(std::move(text));
}

DbError db_error_no_rows() {
    return db_error_access("Query returned no rows");
}

DbError db_error_migration(std::string text) {
    return DbError{{DbErrorKind::Migration, std::move(text)}, 0};
}

DbError db_error_io(int errno_value, std::string text) {
    return DbError{{DbErrorKind::Io, std::move(text)}, errno_value};
}

DbError db_error_corrupt(std::string text) {
    return DbError{{DbErrorKind::Corrupt, std::move(text)}, 0};
}

std::string db_error_display(const DbError& e) {
    switch (e.kind) {
        case DbErrorKind::Sqlite:
            return "数据库错误: " + e.text;
        case DbErrorKind::Migration:
            return "数据库迁移失败: " + e.text;
        case DbErrorKind::Io:
            return "IO 错误: " + e.text;
        case DbErrorKind::Corrupt:
            return "数据格式错误: " + e.text;
    }
    // Reached when kind holds a value outside the four enumerators.
    return e.text;
}

std::string db_error_debug(const DbError& e) {
    switch (e.kind) {
        case DbErrorKind::Sqlite:
            // Code 0 marks a failure of the access layer, which has no SQLite code to print.
            if (e.code == 0) return "Sqlite(" + debug_quoted(e.text) + ")";
            return "Sqlite(Error { code: " + std::to_string(e.code) +
                   ", message: " + debug_quoted(e.text) + " })";
        case DbErrorKind::Migration:
            return "Migration(" + debug_quoted(e.text) + ")";
        case DbErrorKind::Io:
            return "Io(Os { code: " + std::to_string(e.code) +
                   ", message: " + debug_quoted(e.text) + " })";
        case DbErrorKind::Corrupt:
            return "Corrupt(" + debug_quoted(e.text) + ")";
    }
    return debug_quoted(e.text);
}

}  // namespace fennimar
