// Adapters of the goal-tracking commands: goals, sub-goals, progress entries and to-dos.

#include "goals/goal_commands.h"
#include "goals/goal_queries.h"
#include "goals/progress_commands.h"
#include "runtime/summary_jobs.h"
#include "goals/todo_commands.h"
#include "goals/views.h"
#include "db/db.h"
#include "goals/goal_bindings.h"

namespace fennimar {
namespace {

// What the writing commands reach through the application handle. The goal-summary job starter
// is managed state once the AI assistance registers it; until then nothing is started.
CommandCtx command_ctx(const Call& call, Db& db) {
    // Static because CommandCtx keeps a reference to it after this function returns; calls without
    // a registered starter share this one object.
    static NoSummaryJobs no_jobs;  // holds nothing
    // Looked up on each call, so a starter registered later is picked up by the next writing
    // command.
    SummaryJobs* jobs = call.app().state.get<SummaryJobs>();
    return CommandCtx{db, call.app().emitter, jobs != nullptr ? *jobs : no_jobs};
}

}  // namespace

// Ties each command name to a lambda that reads the named arguments from the Call, passes them to
// the command function and hands its result to answer_from. Writing commands get their context
// from command_ctx, while reads take the Db alone. Command names and argument keys are plain
// strings, so the compiler cannot notice when they differ from what the calling side sends.
void register_goal_adapters(CommandRegistry& r) {
    r.bind<Db>("goal_get", [](Call& c, Db& db) { return answer_from(goal_get(db, c.i64("id"))); });
    r.bind<Db>("goal_list", [](Call& c, Db& db) {
        return answer_from(goal_list(db, c.text_or_null("status")));
    });
    r.bind<Db>("goal_list_with_subgoals", [](Call& c, Db& db) {
        return answer_from(goal_list_with_subgoals(db, c.text_or_null("status")));
    });
    r.bind<Db>("goal_subgoals",
               [](Call& c, Db& db) { return answer_from(goal_subgoals(db, c.i64("parentId"))); });
    r.bind<Db>("goal_counts", [](Call&, Db& db) { return answer_from(goal_counts(db)); });
    r.bind<Db>("sidebar_state", [](Call&, Db& db) { return answer_from(sidebar_state(db)); });
    // The reads of c are function arguments, and C++ leaves their evaluation order open, so
    // nothing may depend on which one is read first.
    r.bind<Db>("goal_create", [](Call& c, Db& db) {
        return answer_from(goal_create(command_ctx(c, db), c.text("title"),
                                       c.text_or_null("description"), c.text_or_null("dueDate"),
                                       c.i64_or_null("parentId")));
    });
    // Takes neither a status nor a parent: status has its own command below, and parentId is
    // passed on only at creation.
    r.bind<Db>("goal_update_meta", [](Call& c, Db& db) {
        return answer_from(goal_update_meta(command_ctx(c, db), c.i64("id"), c.text("title"),
                                            c.text_or_null("description"),
                                            c.text_or_null("dueDate")));
    });
    // The status goes on as raw text; the adapter does not check it against the known values.
    r.bind<Db>("goal_set_status", [](Call& c, Db& db) {
        return answer_from(goal_set_status(command_ctx(c, db), c.i64("id"), c.text("status")));
    });
    r.bind<Db>("goal_delete", [](Call& c, Db& db) {
        return answer_from(goal_delete(command_ctx(c, db), c.i64("id")));
    });
    // The key for the goal is goalId here, unlike the id used by the other commands that change an
    // existing goal.
    r.bind<Db>("goal_summary_adopt", [](Call& c, Db& db) {
        return answer_from(
            goal_summary_adopt(command_ctx(c, db), c.i64("goalId"), c.text("summary")));
    });

    // For progress entries, goalId names the owning goal when listing and creating, while id names
    // the entry itself when updating and deleting. To-dos below follow the same split.
    r.bind<Db>("progress_list",
               [](Call& c, Db& db) { return answer_from(progress_list(db, c.i64("goalId"))); });
    r.bind<Db>("progress_create", [](Call& c, Db& db) {
        return answer_from(progress_create(command_ctx(c, db), c.i64("goalId"), c.text("rawText"),
                                           c.text("source"), c.text_or_null("entryDate")));
    });
    r.bind<Db>("progress_update_text", [](Call& c, Db& db) {
        return answer_from(
            progress_update_text(command_ctx(c, db), c.i64("id"), c.text("rawText")));
    });
    r.bind<Db>("progress_delete", [](Call& c, Db& db) {
        return answer_from(progress_delete(command_ctx(c, db), c.i64("id")));
    });

    r.bind<Db>("todo_list",
               [](Call& c, Db& db) { return answer_from(todo_list(db, c.i64("goalId"))); });
    r.bind<Db>("todo_create", [](Call& c, Db& db) {
        return answer_from(todo_create(command_ctx(c, db), c.i64("goalId"), c.text("text")));
    });
    // The whole list goes to the command in one call, so the items can be handled as one batch
    // instead of one command per item.
    r.bind<Db>("todo_create_batch", [](Call& c, Db& db) {
        return answer_from(
            todo_create_batch(command_ctx(c, db), c.i64("goalId"), c.texts("texts")));
    });
    r.bind<Db>("todo_set_status", [](Call& c, Db& db) {
        return answer_from(todo_set_status(command_ctx(c, db), c.i64("id"), c.boolean("done")));
    });
    r.bind<Db>("todo_update_text", [](Call& c, Db& db) {
        return answer_from(todo_update_text(command_ctx(c, db), c.i64("id"), c.text("text")));
    });
    r.bind<Db>("todo_delete", [](Call& c, Db& db) {
        return answer_from(todo_delete(command_ctx(c, db), c.i64("id")));
    });
}

}  // namespace fennimar
