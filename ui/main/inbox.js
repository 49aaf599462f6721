// The reminder inbox view: digests newest first, opening a goal, marking one or all as read.
import { invoke } from "../shared/bridge.js";
import { inboxMarkup } from "./inbox-markup.js";
import { navigate, registerView, renderView, setPaneContent, state } from "./page.js";
import { toast, toastError } from "./widgets.js";

export async function renderInbox(ctx) {
  const digests = await invoke("digest_list");
  if (!(await setPaneContent(inboxMarkup(digests), false, ctx))) return;
  if (digests.length === 0) {
    state.paneActions = new Map();
    return;
  }
  state.paneActions = new Map([
    ["inboxGoal", (id) => navigate({ kind: "detail", goalId: Number(id) })],
    [
      "digestRead",
      (id) =>
        invoke("digest_dismiss", { id: Number(id) }).then(
          () => renderView(),
          (err) => toastError(err),
        ),
    ],
  ]);
  document.getElementById("btn-read-all")?.addEventListener("click", () => {
    invoke("digest_dismiss_all").then(
      () => {
        toast("已全部标记为已读");
        renderView();
      },
      (err) => toastError(err),
    );
  });
}

registerView("inbox", renderInbox);
