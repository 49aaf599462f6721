/*
 * Wraps SQLite's C interface in owning objects that report failures as DbError. A Connection
 * compiles SQL into Statements, which are bound, stepped and read by column; the typed reads check
 * index and storage type instead of letting SQLite convert. A cached Statement shares a slot with
 * its connection and on release is parked there for reuse, or finalized when the slot is taken or
 * gone. A Transaction works on the same connection and rolls back unless its commit succeeded.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

namespace fennimar {
namespace {

const char* storage_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

DbError error_of(sqlite3* db) {
    // Without a handle there is no error state to ask for, so a closed connection gets a fixed
    // misuse error.
    if (db == nullptr) return db_error_sqlite(SQLITE_MISUSE, "connection is closed");
    return db_error_sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace

// --- Connection ----------------------------------------------------------------------------------

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        // The old handle and its parked statements go first; overwriting the members would leak
        // them.
        close();
        db_ = std::exchange(o.db_, nullptr);
        cache_ = std::move(o.cache_);
    }
    return *this;
}

void Connection::close() {
    // Parked statements belong to the cache and are finalized before the handle closes. Slots
    // whose statement is in use hold null, which sqlite3_finalize ignores. Clearing the cache
    // drops the slots, so Statements still alive finalize themselves later.
    for (auto& [sql, slot] : cache_) sqlite3_finalize(slot->parked);
    cache_.clear();
    if (db_ != nullptr) {
        // The v2 call accepts unfinalized statements: SQLite keeps the handle alive internally
        // until the last of them is finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

DbError Connection::last_error() const {
    return error_of(db_);
}

Result<Statement, DbError> Connection::prepare(std::string_view sql) {
    if (db_ == nullptr) return fail(error_of(nullptr));
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return fail(error_of(db_));
    // Takes ownership before the checks below, so their early returns finalize the statement.
    Statement st(stmt, db_);
    // Only whitespace may follow: a second statement would silently never run.
    for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
        // "SELECT 1; " passes because only a space is left over; "SELECT 1; SELECT 2" stops at the
        // second S. A trailing comment is refused as well.
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
            return fail(db_error_access("Multiple statements provided"));
        }
    }
    // SQLite reports success with a null statement for text that is empty or only a comment.
    if (stmt == nullptr) return fail(db_error_access("empty statement"));
    return st;
}

Result<Statement, DbError> Connection::prepare_cached(std::string_view sql) {
    auto it = cache_.find(sql);
    // Taking the parked statement leaves the slot empty, so asking for the same SQL while it is in
    // use compiles a second, independent statement below. Both point to one slot; the first
    // released is parked and the other finalized.
    if (it != cache_.end() && it->second->parked != nullptr) {
        Statement st(std::exchange(it->second->parked, nullptr), db_);
        st.slot_ = it->second;
        return st;
    }
    Statement st = FM_TRY(prepare(sql));
    if (it == cache_.end()) {
        it = cache_.emplace(std::string(sql), std::make_shared<StatementSlot>()).first;
    }
    st.slot_ = it->second;
    return st;
}

Result<void, DbError> Connection::execute_batch(std::string_view sql) {
    if (db_ == nullptr) return fail(error_of(nullptr));
    // sqlite3_exec needs a terminated string, which a string_view does not promise. It stops at
    // the first failing statement, and earlier ones stay applied unless the caller opened a
    // transaction.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is copied before it is freed; sqlite3_free accepts null.
        std::string m = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return fail(db_error_sqlite(sqlite3_extended_errcode(db_), std::move(m)));
    }
    return {};
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::changes() const {
    return sqlite3_changes(db_);
}

bool Connection::in_transaction() const {
    // Autocommit is off exactly while a transaction is open.
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

// --- Statement -----------------------------------------------------------------------------------

Statement::Statement(sqlite3_stmt* stmt, sqlite3* db)
    : stmt_(stmt), db_(db), columns_(stmt != nullptr ? sqlite3_column_count(stmt) : 0) {}

Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        release();
        stmt_ = std::exchange(o.stmt_, nullptr);
        db_ = std::exchange(o.db_, nullptr);
        columns_ = std::exchange(o.columns_, 0);
        slot_ = std::move(o.slot_);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

void Statement::release() {
    auto slot = slot_.lock();
    // The lock fails if the connection has closed or the statement was never cached; then the
    // statement is finalized, which does nothing for a moved-from one. Before parking, the reset
    // ends a query left half read, and clearing the bindings keeps old values and borrowed
    // pointers from reaching the next user.
    if (stmt_ != nullptr && slot && slot->parked == nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        slot->parked = std::exchange(stmt_, nullptr);
    } else {
        sqlite3_finalize(std::exchange(stmt_, nullptr));
    }
    slot_.reset();
}

DbError Statement::last_error() const {
    return error_of(db_);
}

Result<void, DbError> Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(last_error());
    return {};
}

Result<void, DbError> Statement::bind_i64(int index, std::int64_t v) {
    if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) return fail(last_error());
    return {};
}

Result<void, DbError> Statement::bind_f64(int index, double v) {
    if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) return fail(last_error());
    return {};
}

Result<void, DbError> Statement::bind_text(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after this
    // call.
    if (sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK) {
        return fail(last_error());
    }
    return {};
}

Result<void, DbError> Statement::bind_borrowed(int index, std::string_view v) {
    // SQLITE_STATIC makes no copy: the bytes must stay alive and unchanged until the parameter is
    // bound again or the statement is released. A reset alone does not drop the binding.
    if (sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        return fail(last_error());
    }
    return {};
}

Result<bool, DbError> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is captured before the reset, which ends the failed execution so the statement
    // does not stay active.
    DbError e = last_error();
    sqlite3_reset(stmt_);
    return fail(std::move(e));
}

Result<void, DbError> Statement::run() {
    // Rows are discarded; stepping to the end is what completes the statement.
    while (FM_TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

int Statement::column_count() const {
    return columns_;
}

bool Statement::column_is_null(int i) const {
    return sqlite3_column_type(stmt_, i) == SQLITE_NULL;
}

DbError Statement::type_error(int i) const {
    const char* name = sqlite3_column_name(stmt_, i);
    std::string text = "Invalid column type ";
    text += storage_type_name(sqlite3_column_type(stmt_, i));
    text += " at index: " + std::to_string(i) + ", name: " + (name != nullptr ? name : "");
    return db_error_access(std::move(text));
}

DbError Statement::index_error(int i) const {
    return db_error_access("Invalid column index: " + std::to_string(i));
}

namespace {

// Rows are read through the column's value: one column call per read, the value's accessors
// being much cheaper than repeated column calls. Such values are safe to read only while no
// other thread uses the connection, which the Db lock guarantees.
sqlite3_value* value_of(sqlite3_stmt* stmt, int i) {
    return sqlite3_column_value(stmt, i);
}

// Text before bytes: the byte count is then that of the UTF-8 form just made.
std::string_view text_of(sqlite3_value* v) {
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    return p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

}  // namespace

// The view points into SQLite's memory and ends with the next step, reset or release; use
// column_text to keep a copy. There is no conversion: an integer 5 here is a type error, not "5".
Result<std::string_view, DbError> Statement::column_text_view(int i) const {
    if (i < 0 || i >= columns_) return fail(index_error(i));
    sqlite3_value* v = value_of(stmt_, i);
    if (sqlite3_value_type(v) != SQLITE_TEXT) return fail(type_error(i));
    return text_of(v);
}

Result<std::int64_t, DbError> Statement::column_i64(int i) const {
    if (i < 0 || i >= columns_) return fail(index_error(i));
    sqlite3_value* v = value_of(stmt_, i);
    if (sqlite3_value_type(v) != SQLITE_INTEGER) return fail(type_error(i));
    return static_cast<std::int64_t>(sqlite3_value_int64(v));
}

Result<std::optional<std::int64_t>, DbError> Statement::column_opt_i64(int i) const {
    if (i < 0 || i >= columns_) return fail(index_error(i));
    sqlite3_value* v = value_of(stmt_, i);
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_INTEGER) return fail(type_error(i));
    return static_cast<std::int64_t>(sqlite3_value_int64(v));
}

// Any non-zero integer is true; NULL is a type error, not false.
Result<bool, DbError> Statement::column_bool(int i) const {
    return FM_TRY(column_i64(i)) != 0;
}

Result<double, DbError> Statement::column_f64(int i) const {
    if (i < 0 || i >= columns_) return fail(index_error(i));
    sqlite3_value* v = value_of(stmt_, i);
    const int type = sqlite3_value_type(v);
    // Integers are accepted as well, so a stored 3 reads as 3.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(type_error(i));
    return sqlite3_value_double(v);
}

Result<std::string, DbError> Statement::column_text(int i) const {
    return std::string(FM_TRY(column_text_view(i)));
}

Result<std::optional<std::string>, DbError> Statement::column_opt_text(int i) const {
    if (i < 0 || i >= columns_) return fail(index_error(i));
    sqlite3_value* v = value_of(stmt_, i);
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) return fail(type_error(i));
    return std::optional<std::string>(std::in_place, text_of(v));
}

DbError unknown_text_error(int i, std::string_view label, std::string_view text) {
    std::string message = "非法 ";
    message += label;
    message += ": ";
    message += text;
    return db_error_conversion("Text", i, message);
}

// --- Transaction ---------------------------------------------------------------------------------

Result<Transaction, DbError> Transaction::begin(Connection& conn) {
    // DEFERRED takes no lock yet, so a busy database shows up at the first read or write. SQLite
    // refuses BEGIN inside an open transaction, so functions that begin their own cannot be called
    // within another.
    FM_TRY_VOID(conn.execute_batch("BEGIN DEFERRED"));
    return Transaction(conn);
}

Result<void, DbError> Transaction::commit() {
    if (conn_ == nullptr) return fail(db_error_access("transaction already finished"));
    auto r = conn_->execute_batch("COMMIT");
    if (!r) {
        // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail.
        // The COMMIT error is already held in r, so the rollback cannot replace it.
        rollback();
        return r;
    }
    // Marks the transaction finished, so the destructor's rollback does nothing.
    conn_ = nullptr;
    return {};
}

// After some errors SQLite has already rolled back by itself, hence the check for an open
// transaction before ROLLBACK.
void Transaction::rollback() {
    if (conn_ == nullptr) return;
    // Runs from the destructor and after a failed COMMIT: the caller reports the failure that
    // brought it here, and there is nobody to hand a failed ROLLBACK to.
    if (conn_->in_transaction()) ignore(conn_->execute_batch("ROLLBACK"));
    conn_ = nullptr;
}

}  // namespace fennimar
