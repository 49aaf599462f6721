/*
 * Counts the digests not yet dismissed with one aggregate query, which gives a row even for an
 * empty table.
 */
#include "db/digest_unread.h"

namespace fennimar {

Result<std::int64_t, DbError> digest_repo_count_unread(Connection& conn) {
    Statement st = FM_TRY(conn.prepare("SELECT COUNT(*) FROM digest WHERE status != 'dismissed'"));
    if (!FM_TRY(st.step())) return fail(db_error_no_rows());
    return st.column_i64(0);
}

}  // namespace fennimar
