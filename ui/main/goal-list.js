// The goal list view: top-level goals of the sidebar's filter, with their sub-goals.
import { invoke } from "../shared/bridge.js";
import { goalListMarkup } from "./goal-list-markup.js";
import { navigate, registerView, setPaneContent, state } from "./page.js";

// Where the list was scrolled when a goal was opened from it: coming back lands there again.
let left = null;

export async function renderGoalList(ctx) {
  const filter = state.statusFilter;
  const goals = await invoke("goal_list_with_subgoals", { status: filter === "all" ? null : filter });
  if (!(await setPaneContent(goalListMarkup(goals, filter), false, ctx))) return;
  const pane = document.getElementById("main-pane");
  if (ctx.view.back) {
    if (left?.filter === filter) pane.scrollTop = left.top;
    // Once: later redraws of this list keep whatever scroll the user has made since.
    delete ctx.view.back;
  }
  const open = (id) => {
    left = { filter, top: pane.scrollTop };
    return navigate({ kind: "detail", goalId: Number(id) });
  };
  state.paneActions = new Map([
    ["subgoalGoal", open],
    ["goal", open],
  ]);
}

registerView("list", renderGoalList);
