// The settings view: general switches, reminders, the sync interval (while an account is logged
// in; the account itself is in the sidebar) and models.
import { invoke } from "../shared/bridge.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { getThemeMode, setThemeMode } from "../shared/theme.js";
import { maskPhone } from "./account.js";
import { weekdayNames } from "./dates.js";
import { registerView, setPaneContent, state, renderView, updateReminderBadge } from "./page.js";
import { openProviderSheet } from "./provider-sheet.js";
import {
  enableToast,
  hourText,
  keyState,
  noUsableDefault,
  providerPreset,
  reminderSummaryText,
  stripUrlScheme,
  syncIntervalLabel,
  syncIntervalOptions,
  themeModeLabels,
  themeModeOptions,
  weekdayChipOrder,
} from "./settings-model.js";
import { bindSheetDismiss, closeSheet, openSheet, toast, toastError } from "./widgets.js";

const sw = (id, on, attrs = "") =>
  `<label class="switch"><input type="checkbox" ${id ? `id="${id}"` : ""} ${attrs}${on ? " checked" : ""}><span class="track"></span></label>`;

function settingRow(icon, color, title, sub, control) {
  return (
    `<div class="list-row">${iconSvg(icon, `icon ${color}`)}` +
    `<div class="spacer"><div>${escapeHtml(title)}</div><div class="small muted">${sub}</div></div>${control}</div>`
  );
}

function providerRow(p) {
  const preset = providerPreset(p.provider_type);
  const radio = p.is_default
    ? `<span class="prov-radio prov-radio--on" role="radio" aria-checked="true" aria-label="当前默认模型" data-tip="当前默认模型" data-tip-at="start"></span>`
    : `<button type="button" class="prov-radio" role="radio" aria-checked="false" aria-label="设为默认模型" data-tip="设为默认模型" data-tip-at="start" data-prov-default="${p.id}"></button>`;
  const key = keyState(p.key_hint);
  return (
    `<div class="provider-row${p.enabled ? "" : " goal-card--dim"}" data-provider-id="${p.id}">${radio}` +
    `<span class="provider-row__logo" style="background:${preset.color}">${iconSvg(preset.icon, "icon provider-row__glyph")}</span>` +
    `<div class="provider-row__info"><div class="provider-row__name">${escapeHtml(p.name)}` +
    `${p.is_default ? ' <span class="pill pill--default">默认</span>' : ""}</div>` +
    `<div class="provider-row__sub">${escapeHtml(p.model)} · ${escapeHtml(stripUrlScheme(p.base_url))}</div></div>` +
    `<span class="key-mask${key.missing ? " meta--danger" : ""}">${escapeHtml(key.text)}</span>` +
    `<button type="button" class="btn btn--sm" data-prov-test="${p.id}">测试连接</button>` +
    `<button type="button" class="btn btn--sm btn--ghost" data-prov-edit="${p.id}">编辑</button>` +
    sw("", p.enabled, `data-prov-enable="${p.id}"`) +
    `</div>`
  );
}

function picker(id, value, items) {
  return (
    `<div class="picker" id="${id}-picker"><button type="button" class="picker__trigger" id="${id}-trigger">` +
    `<span id="${id}-val">${escapeHtml(value)}</span>${iconSvg("i-chevron-down")}</button>` +
    `<div class="picker__menu" id="${id}-menu" hidden>${items}</div></div>`
  );
}

function syncSection(sync) {
  if (!sync.logged_in) return "";
  const label = syncIntervalLabel(sync.interval_secs);
  const items = syncIntervalOptions
    .map(
      (o) =>
        `<div class="picker__item${o.secs === sync.interval_secs ? " picker__item--active" : ""}" data-sync-int="${o.secs}">` +
        `${escapeHtml(o.label)}</div>`,
    )
    .join("");
  return (
    `<div class="section-title">同步</div>` +
    `<p class="section-desc">已登录 ${escapeHtml(maskPhone(sync.phone ?? ""))},本地数据自动同步到云端,可跨设备使用。</p>` +
    `<div class="list-group list-group--pop">` +
    settingRow("i-cloud", "c-blue", "自动同步频率", `本地有改动时约 15 秒内上传,并每 ${escapeHtml(label)} 全量检查一次`, picker("sync-int", label, items)) +
    `</div>`
  );
}

function markup(providers, reminders, sync) {
  const themeItems = themeModeOptions
    .map((o) => `<div class="picker__item" data-theme-opt="${o.mode}">${escapeHtml(o.label)}</div>`)
    .join("");
  let html =
    `<div class="page-head"><h1>设置</h1></div>` +
    `<div class="section-title">通用</div><div class="list-group list-group--pop">` +
    settingRow("i-power", "c-green", "开机自启动", "登录后静默驻托盘", sw("autostart-toggle", false)) +
    settingRow("i-list", "c-blue", "关闭窗口时收进系统托盘", "关闭此开关后,点「关闭」将直接退出应用", sw("tray-toggle", false)) +
    settingRow("i-appearance", "c-accent", "外观", "选择浅色、暗色或跟随系统", picker("theme", themeModeLabels[getThemeMode()] ?? "", themeItems)) +
    `</div><p class="hint" id="general-status"></p>` +
    `<div class="section-title">提醒</div>` +
    `<p class="section-desc">应用常驻时按计划扫描久未处理 / 临近截止 / 已逾期 / 挂起过久的目标,汇总为提醒(纯文本 Toast + 收件箱)。退出后不提醒。</p>` +
    `<div class="list-group">` +
    `<div class="list-row">${iconSvg("i-bell", "icon c-orange")}<div class="spacer"><div>定时提醒</div>` +
    `<div class="small muted" id="rm-summary">${escapeHtml(reminderSummaryText(reminders))}</div></div>` +
    `<button type="button" class="btn btn--sm" id="btn-reminder-detail">${iconSvg("i-gear")} 详细设置</button>` +
    `<button type="button" class="btn btn--sm" id="btn-run-scan">立即扫描一次</button>` +
    sw("rm-enabled", !!reminders.enabled) +
    `</div></div>` +
    syncSection(sync) +
    `<div class="row"><div class="section-title">大模型</div><span class="spacer"></span>` +
    `<button type="button" class="btn btn--sm" id="btn-add-provider">${iconSvg("i-plus")} 添加模型</button></div>` +
    `<p class="section-desc">配置用于「本周提炼」的大模型;默认模型用于手动提炼。目前仅支持OpenAI 兼容接口。</p>`;
  if (noUsableDefault(providers)) {
    html +=
      `<div class="notice notice--warn">${iconSvg("i-warning")}` +
      `<span>当前没有可用的默认模型,解析 / AI 总结 / 本周提炼将无法使用。点某个模型左侧的圆点设为默认即可启用。</span></div>`;
  }
  if (providers.length > 0) {
    html += `<div class="list-group" role="radiogroup" aria-label="默认模型">${providers.map(providerRow).join("")}</div>`;
  } else {
    html +=
      `<div class="card empty">${iconSvg("i-sparkles", "icon icon--xl")}` +
      `<div class="strong">还没有配置任何模型</div>` +
      `<div class="muted">点右上角「添加模型」,填入 API key 即可启用本周提炼。</div></div>`;
  }
  return html;
}

// Trigger toggles the menu; the opening press never reaches the document listener that closes it.
function bindPicker(id, onChoose, onOpen) {
  const trigger = document.getElementById(`${id}-trigger`);
  const menu = document.getElementById(`${id}-menu`);
  if (!trigger || !menu) return;
  trigger.addEventListener("click", (e) => {
    e.stopPropagation();
    menu.hidden = !menu.hidden;
    if (!menu.hidden) {
      onOpen?.(menu);
      setTimeout(() => {
        const close = () => {
          menu.hidden = true;
          document.removeEventListener("click", close);
        };
        document.addEventListener("click", close);
      }, 0);
    }
  });
  for (const item of menu.querySelectorAll(".picker__item")) {
    item.addEventListener("click", (e) => {
      e.stopPropagation();
      onChoose(item, menu);
      menu.hidden = true;
    });
  }
}

function markActive(menu, item) {
  for (const el of menu.querySelectorAll(".picker__item")) el.classList.toggle("picker__item--active", el === item);
}

function bindGeneral() {
  const status = document.getElementById("general-status");
  const auto = document.getElementById("autostart-toggle");
  auto.addEventListener("change", async () => {
    const on = auto.checked;
    try {
      await invoke("set_autostart", { enabled: on });
      status.textContent = on ? "已开启:登录后将以 --autostart 静默驻托盘" : "已关闭开机自启";
    } catch (err) {
      auto.checked = !on;
      status.textContent = `设置失败:${err}`;
    }
  });
  const tray = document.getElementById("tray-toggle");
  tray.addEventListener("change", async () => {
    const on = tray.checked;
    try {
      await invoke("close_to_tray_set", { enabled: on });
      toast(on ? "关闭窗口将收进托盘" : "关闭窗口将直接退出应用");
    } catch (err) {
      tray.checked = !on;
      toastError(err);
    }
  });
  const markTheme = (menu) => {
    const mode = getThemeMode();
    markActive(menu, menu.querySelector(`[data-theme-opt="${mode}"]`));
  };
  const themeMenu = document.getElementById("theme-menu");
  if (themeMenu) markTheme(themeMenu);
  bindPicker(
    "theme",
    (item, menu) => {
      const mode = item.dataset.themeOpt;
      setThemeMode(mode);
      document.getElementById("theme-val").textContent = themeModeLabels[mode];
      markActive(menu, item);
    },
    markTheme,
  );
}

function bindSync() {
  bindPicker("sync-int", async (item, menu) => {
    const secs = Number(item.dataset.syncInt);
    try {
      await invoke("sync_set_interval", { secs });
      const label = syncIntervalLabel(secs);
      document.getElementById("sync-int-val").textContent = label;
      markActive(menu, item);
      toast(`自动同步间隔已设为 ${label}`);
    } catch (err) {
      toastError(err);
    }
  });
}

function bindReminders(reminders) {
  const toggle = document.getElementById("rm-enabled");
  toggle.addEventListener("change", async () => {
    const on = toggle.checked;
    try {
      await invoke("reminder_settings_set", reminderArgs({ ...reminders, enabled: on }));
      reminders.enabled = on;
      toast(on ? "已启用定时提醒" : "已关闭定时提醒");
    } catch (err) {
      toggle.checked = !on;
      toastError(err);
    }
  });
  document.getElementById("btn-reminder-detail").addEventListener("click", () => openReminderSheet(reminders));
  const scan = document.getElementById("btn-run-scan");
  scan.addEventListener("click", async () => {
    scan.disabled = true;
    try {
      const made = await invoke("reminder_run_now");
      toast(made ? "扫描完成,已生成提醒(见收件箱)" : "扫描完成,当前没有需要关注的目标");
      updateReminderBadge();
    } catch (err) {
      toastError(err);
    } finally {
      scan.disabled = false;
    }
  });
}

const reminderArgs = (s) => ({
  enabled: s.enabled,
  weekday: s.weekday,
  hour: s.hour,
  idleDays: s.idle_days,
  dueSoonDays: s.due_soon_days,
  pausedDays: s.paused_days,
});

export function openReminderSheet(settings) {
  let weekday = settings.weekday;
  let hour = settings.hour;
  const chips = weekdayChipOrder
    .map((d) => `<button type="button" class="chip${d === weekday ? " chip--active" : ""}" data-weekday="${d}">${weekdayNames[d]}</button>`)
    .join("");
  const hours = Array.from({ length: 24 }, (_, h) => `<div class="picker__item${h === hour ? " picker__item--active" : ""}" data-hour="${h}">${hourText(h)}</div>`).join("");
  const num = (id, label, value) =>
    `<div class="field"><label class="label" for="${id}">${label}</label><input class="input" type="number" min="1" style="width:100px" id="${id}" value="${escapeHtml(value)}"></div>`;
  const overlay = openSheet(
    `<div class="overlay" id="rm-overlay"><div class="sheet" role="dialog" aria-label="提醒详细设置">` +
      `<div class="sheet__title">提醒详细设置</div>` +
      `<div class="field"><span class="label">每周</span><div class="chip-group" id="rm-weekday">${chips}</div></div>` +
      `<div class="field"><span class="label">时刻(整点)</span>` +
      `<div class="picker" id="rm-hour"><button type="button" class="picker__trigger" id="rm-hour-trigger"><span id="rm-hour-val">${hourText(hour)}</span>${iconSvg("i-chevron-down")}</button>` +
      `<div class="picker__menu" id="rm-hour-menu" hidden>${hours}</div></div></div>` +
      `<div class="section-title">触发阈值(天)</div>` +
      `<div class="row gap-2">${num("rm-idle", "久无进展", settings.idle_days)}${num("rm-due", "临近截止", settings.due_soon_days)}${num("rm-paused", "挂起过久", settings.paused_days)}</div>` +
      `<p class="hint meta--danger" id="rm-error"></p>` +
      `<div class="sheet__actions"><span class="spacer"></span><button type="button" class="btn" id="rm-cancel">取消</button>` +
      `<button type="button" class="btn btn--primary" id="rm-save">保存</button></div></div></div>`,
  );
  for (const chip of overlay.querySelectorAll("[data-weekday]")) {
    chip.addEventListener("click", () => {
      weekday = Number(chip.dataset.weekday);
      for (const c of overlay.querySelectorAll("[data-weekday]")) c.classList.toggle("chip--active", c === chip);
    });
  }
  bindPicker(
    "rm-hour",
    (item, menu) => {
      hour = Number(item.dataset.hour);
      document.getElementById("rm-hour-val").textContent = hourText(hour);
      markActive(menu, item);
    },
    (menu) => menu.querySelector(".picker__item--active")?.scrollIntoView({ block: "center" }),
  );
  const field = (id) => Number(document.getElementById(id).value);
  bindSheetDismiss({
    overlay,
    cancelBtn: document.getElementById("rm-cancel"),
    isDirty: () =>
      weekday !== settings.weekday ||
      hour !== settings.hour ||
      field("rm-idle") !== settings.idle_days ||
      field("rm-due") !== settings.due_soon_days ||
      field("rm-paused") !== settings.paused_days,
  });
  const saveBtn = document.getElementById("rm-save");
  const save = oncePerIntent(async () => {
    const error = document.getElementById("rm-error");
    error.textContent = "";
    try {
      await invoke("reminder_settings_set", {
        enabled: settings.enabled,
        weekday,
        hour,
        idleDays: field("rm-idle"),
        dueSoonDays: field("rm-due"),
        pausedDays: field("rm-paused"),
      });
      toast("提醒设置已保存");
      closeSheet();
      renderView();
    } catch (err) {
      error.textContent = String(err);
    }
  }, [saveBtn]);
  saveBtn.addEventListener("click", () => save());
}

function bindModels(providers) {
  document.getElementById("btn-add-provider").addEventListener("click", () => openProviderSheet(providers));
  const pane = document.getElementById("main-pane");
  for (const btn of pane.querySelectorAll("[data-prov-edit]")) {
    btn.addEventListener("click", () => {
      const p = providers.find((x) => String(x.id) === btn.dataset.provEdit);
      if (p) openProviderSheet(providers, p);
    });
  }
  for (const btn of pane.querySelectorAll("[data-prov-test]")) {
    btn.addEventListener("click", async () => {
      const text = btn.textContent;
      btn.disabled = true;
      btn.textContent = "测试中…";
      try {
        await invoke("provider_test", { id: Number(btn.dataset.provTest) });
        toast("连接成功");
      } catch (err) {
        toastError(err);
      } finally {
        btn.textContent = text;
        btn.disabled = false;
      }
    });
  }
  for (const btn of pane.querySelectorAll("[data-prov-default]")) {
    btn.addEventListener("click", async () => {
      const p = providers.find((x) => String(x.id) === btn.dataset.provDefault);
      try {
        await invoke("provider_set_default", { id: Number(btn.dataset.provDefault) });
        toast(p && !p.enabled ? "已设为默认并启用" : "已设为默认模型");
      } catch (err) {
        toastError(err);
      }
    });
  }
  for (const input of pane.querySelectorAll("[data-prov-enable]")) {
    input.addEventListener("change", async () => {
      const p = providers.find((x) => String(x.id) === input.dataset.provEnable);
      if (!p) return;
      const on = input.checked;
      try {
        await invoke("provider_update", { id: p.id, name: p.name, baseUrl: p.base_url, model: p.model, apiKey: null, enabled: on });
        toast(enableToast(p, on));
      } catch (err) {
        input.checked = !on;
        toastError(err);
      }
    });
  }
}

export async function renderSettings(ctx) {
  // Everything the pane shows is read before it is painted: its buttons work from the first
  // frame, with no await between the paint and the binding.
  const settled = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  const [providers, reminders, sync, autostart, closeToTray] = await Promise.all([
    invoke("provider_list"),
    invoke("reminder_settings_get"),
    invoke("sync_status"),
    settled(invoke("get_autostart")),
    settled(invoke("close_to_tray_get")),
  ]);
  if (!(await setPaneContent(markup(providers, reminders, sync), false, ctx))) return;
  state.paneActions = new Map();

  const status = document.getElementById("general-status");
  document.getElementById("autostart-toggle").checked = autostart.value === true;
  if ("error" in autostart) status.textContent = `读取开机自启状态失败:${autostart.error}`;
  const tray = document.getElementById("tray-toggle");
  tray.checked = "error" in closeToTray || closeToTray.value === true;
  if ("error" in closeToTray) status.textContent = `读取关闭行为设置失败:${closeToTray.error}`;
  bindGeneral();
  bindReminders(reminders);
  bindSync();
  bindModels(providers);
}

registerView("settings", renderSettings);
