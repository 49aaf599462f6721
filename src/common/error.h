#pragma once
// An error that callers must tell apart: the kind they branch on, and the failure's own text (a
// server's message, SQLite's message, an OS message). Neither is a display text: that is made
// from both where the answer is made, by the one who knows what the user was doing.
//
// A module names its kinds in an enum of its own and uses Error<Kind>, or derives from it when
// the failure carries more (DbError keeps SQLite's result code too).

#include <string>

namespace fennimar {

template <class Kind>
struct Error {
    Kind kind{};
    std::string text;
};

// How a call to a remote service failed, the way the model client and the sync client both have
// to tell it apart: whether to try again later, to ask for credentials, or to stop and report.
enum class RemoteErrorKind {
    Retryable,       // no connection, a time-out, a busy or failing server: a later call may work
    Authentication,  // the credentials were refused: asking again without new ones cannot help
    Permanent,       // the request was refused or the answer is unusable: retrying cannot help
};
using RemoteError = Error<RemoteErrorKind>;

}  // namespace fennimar
