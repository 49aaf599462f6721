/*
 * Pins the two text forms of a database error: the display form, a Chinese prefix chosen by the
 * kind of error plus the message, and the debug form, which names the kind and quotes the message
 * with escapes. Each case builds an error through its factory function and compares the strings
 * exactly.
 */
#include "db/error.h"

#include <gtest/gtest.h>

namespace fennimar {
namespace {

TEST(DbError, DisplayAndDebugForms) {
    struct Case {
        DbError error;
        const char* display;
        const char* debug;
    } cases[] = {
        {db_error_sqlite(19, "FOREIGN KEY constraint failed"),
         "数据库错误: FOREIGN KEY constraint failed",
         "Sqlite(Error { code: 19, message: \"FOREIGN KEY constraint failed\" })"},
        {db_error_no_rows(), "数据库错误: Query returned no rows",
         "Sqlite(\"Query returned no rows\")"},
        {db_error_migration("x"), "数据库迁移失败: x", "Migration(\"x\")"},
        {db_error_io(13, "Permission denied"), "IO 错误: Permission denied",
         "Io(Os { code: 13, message: \"Permission denied\" })"},
        {db_error_corrupt("a \"q\"\\\n"), "数据格式错误: a \"q\"\\\n",
         "Corrupt(\"a \\\"q\\\"\\\\\\n\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_error_display(c.error), c.display);
        EXPECT_EQ(db_error_debug(c.error), c.debug);
    }
    // A conversion error shares the display prefix of SQLite errors; type name, column index and
    // reason are joined into one text.
    EXPECT_EQ(db_error_display(db_error_conversion("Text", 3, "非法 todo.status: closed")),
              "数据库错误: Conversion error from type Text at index: 3, 非法 todo.status: closed");
}

}  // namespace
}  // namespace fennimar
