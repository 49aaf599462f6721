// The goal list view: top-level goals of the sidebar's filter, with their sub-goals.
import { invoke } from "../shared/bridge.js";
import { goalListMarkup } from "./goal-list-markup.js";
import { navigate, registerView, setPaneContent, state } from "./page.js";

export async function renderGoalList(ctx) {
  const filter = state.statusFilter;
  const goals = await invoke("goal_list_with_subgoals", { status: filter === "all" ? null : filter });
  if (!(await setPaneContent(goalListMarkup(goals, filter), false, ctx))) return;
  const open = (id) => navigate({ kind: "detail", goalId: Number(id) });
  state.paneActions = new Map([
    ["subgoalGoal", open],
    ["goal", open],
  ]);
}

registerView("list", renderGoalList);
