#pragma once
// Thin RAII layer over the SQLite C API: connection, prepared statement with parameters bound by
// number, stepping, checked column reads, and a transaction guard. Every failure is a DbError.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace fennimar {

class Statement;

// Where a cached statement waits between uses: empty while one is in use. Gone with its
// connection's cache, so a statement still out then is finalized when it is dropped.
struct StatementSlot {
    sqlite3_stmt* parked = nullptr;
};

// One open SQLite connection; closed when destroyed.
class Connection {
  public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}  // takes ownership
    Connection(Connection&& o) noexcept
        : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}
    Connection& operator=(Connection&& o) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    sqlite3* raw() const { return db_; }
    bool is_open() const { return db_ != nullptr; }
    // Closes now (idempotent); statements must be gone by then.
    void close();

    // The connection's latest failure as a Sqlite DbError (extended code and message).
    DbError last_error() const;
    // Prepares exactly one statement; the text is prepared anew on every call.
    Result<Statement, DbError> prepare(std::string_view sql);
    // The same, kept for the next call with this text once dropped (reset, bindings cleared):
    // for the queries run on every refresh. A text in use is prepared afresh.
    Result<Statement, DbError> prepare_cached(std::string_view sql);
    // Runs a batch of statements without parameters, rows ignored.
    Result<void, DbError> execute_batch(std::string_view sql);
    // Runs one statement with parameters ?1..?n bound in order; rows ignored; rows changed.
    template <class... Args>
    Result<int, DbError> execute(std::string_view sql, const Args&... args);

    std::int64_t last_insert_rowid() const;
    int changes() const;
    // True while an explicit transaction is open on this connection.
    bool in_transaction() const;

  private:
    sqlite3* db_ = nullptr;
    std::map<std::string, std::shared_ptr<StatementSlot>, std::less<>> cache_;
};

// Text bound without a copy: it must stay as it is until the statement's last step before it
// is bound again, reset for the cache or finalized.
struct BorrowedText {
    std::string_view text;
};

// One prepared statement; finalized when destroyed.
class Statement {
  public:
    Statement(sqlite3_stmt* stmt, sqlite3* db);
    Statement(Statement&& o) noexcept
        : stmt_(std::exchange(o.stmt_, nullptr)),
          db_(std::exchange(o.db_, nullptr)),
          columns_(std::exchange(o.columns_, 0)),
          slot_(std::move(o.slot_)) {}
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds parameter ?index (from 1): integers, bool (0/1), floating point, texts, nullptr,
    // std::nullopt, or std::optional of those (none binds NULL).
    template <class T>
    Result<void, DbError> bind(int index, const T& value);
    // Binds ?1..?n in order.
    template <class... Args>
    Result<void, DbError> bind_all(const Args&... args);

    // One step: true when a row is ready to read, false when the statement is done.
    Result<bool, DbError> step();
    // Steps to the end, ignoring rows.
    Result<void, DbError> run();
    // Rewinds for another run; bindings stay.
    void reset();

    int column_count() const;
    bool column_is_null(int i) const;
    // Checked reads (index from 0): a wrong storage type is an access-layer Sqlite error.
    Result<std::int64_t, DbError> column_i64(int i) const;
    Result<std::optional<std::int64_t>, DbError> column_opt_i64(int i) const;
    Result<bool, DbError> column_bool(int i) const;  // an integer, non-zero is true
    Result<double, DbError> column_f64(int i) const;
    Result<std::string, DbError> column_text(int i) const;
    Result<std::optional<std::string>, DbError> column_opt_text(int i) const;
    // Checked like column_text, without a copy; valid until the next step or reset.
    Result<std::string_view, DbError> column_text_view(int i) const;
    // A text column parsed into an enumeration; an unknown text fails the row with
    // "Conversion error from type Text at index: {i}, 非法 {label}: {text}".
    template <class E>
    Result<E, DbError> column_enum(int i, std::optional<E> (*parse)(std::string_view),
                                   std::string_view label) const;

    sqlite3_stmt* raw() const { return stmt_; }

  private:
    Result<void, DbError> bind_null(int index);
    Result<void, DbError> bind_i64(int index, std::int64_t v);
    Result<void, DbError> bind_f64(int index, double v);
    Result<void, DbError> bind_text(int index, std::string_view v);
    Result<void, DbError> bind_borrowed(int index, std::string_view v);
    DbError type_error(int i) const;
    DbError index_error(int i) const;
    DbError last_error() const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    // Read once: rows are read column by column, many times per statement.
    int columns_ = 0;
    // Set for a cached statement: where it goes back when dropped.
    std::weak_ptr<StatementSlot> slot_;

    friend class Connection;
    void release();
};

// "Conversion error from type Text at index: {i}, 非法 {label}: {text}": a stored text that
// names no value of its enumeration.
DbError unknown_text_error(int i, std::string_view label, std::string_view text);

// "BEGIN DEFERRED" now; rolls back when dropped uncommitted (a failed ROLLBACK is ignored).
class Transaction {
  public:
    static Result<Transaction, DbError> begin(Connection& conn);
    Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() { rollback(); }
    // "COMMIT"; on failure rolls back while the connection is still inside the transaction.
    Result<void, DbError> commit();
    // Rolls back only while the connection is still inside a transaction; failure is ignored.
    void rollback();

  private:
    explicit Transaction(Connection& conn) : conn_(&conn) {}
    Connection* conn_ = nullptr;
};

// --- templates ---------------------------------------------------------------------------------

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Result<void, DbError> Statement::bind(int index, const T& value) {
    if constexpr (detail::is_optional<T>::value) {
        if (!value) return bind_null(index);
        return bind(index, *value);
    } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
        return bind_null(index);
    } else if constexpr (std::is_same_v<T, bool>) {
        return bind_i64(index, value ? 1 : 0);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        static_assert(!std::is_enum_v<T>, "bind an enumeration as its text");
        return bind_i64(index, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return bind_f64(index, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, BorrowedText>) {
        return bind_borrowed(index, value.text);
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>, "unsupported parameter");
        return bind_text(index, std::string_view(value));
    }
}

template <class... Args>
Result<void, DbError> Statement::bind_all(const Args&... args) {
    int index = 0;
    Result<void, DbError> r;
    ((r ? (r = bind(++index, args), 0) : 0), ...);
    return r;
}

template <class E>
Result<E, DbError> Statement::column_enum(int i, std::optional<E> (*parse)(std::string_view),
                                          std::string_view label) const {
    const std::string_view text = FM_TRY(column_text_view(i));
    if (auto v = parse(text)) return *v;
    return fail(unknown_text_error(i, label, text));
}

template <class... Args>
Result<int, DbError> Connection::execute(std::string_view sql, const Args&... args) {
    Statement st = FM_TRY(prepare(sql));
    FM_TRY_VOID(st.bind_all(args...));
    FM_TRY_VOID(st.run());
    return changes();
}

}  // namespace fennimar
