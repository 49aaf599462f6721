// The model provider sheet: add or edit a provider, test a connection, delete.
import { invoke } from "../shared/bridge.js";
import { escapeHtml, iconSvg } from "../shared/format.js";
import { oncePerIntent } from "../shared/once.js";
import { providerFormDirty, providerPreset, providerPresets } from "./settings-model.js";
import { bindConfirmPopover, bindSheetDismiss, closeSheet, openSheet, toast, toastError } from "./widgets.js";

const KEY_SAMPLE = "sk-xxxxxxxxxxxxxxxx";
const DEFAULT_TYPE = "deepseek";

function markup(provider) {
  const editing = !!provider;
  const selected = editing ? provider.provider_type : DEFAULT_TYPE;
  const options = providerPresets
    .map((p) => `<option value="${p.type}"${p.type === selected ? " selected" : ""}>${escapeHtml(p.label)}</option>`)
    .join("");
  const req = `<span class="req">*</span>`;
  return (
    `<div class="overlay" id="pf-overlay"><div class="sheet" role="dialog" aria-label="${editing ? "编辑模型" : "添加模型"}">` +
    `<div class="sheet__title">${editing ? "编辑模型" : "添加模型"}</div>` +
    `<div class="field"><label class="label" for="pf-type">Provider 预设</label>` +
    `<select id="pf-type"${editing ? " disabled" : ""}>${options}</select></div>` +
    `<div class="field"><label class="label" for="pf-name">名称 ${req}</label>` +
    `<input class="input" id="pf-name" placeholder="用于列表展示的名字"></div>` +
    `<div class="field"><label class="label" for="pf-key">API Key${editing ? "" : ` ${req}`}</label>` +
    `<div class="input-group"><input class="input input--mono" type="password" id="pf-key" placeholder="${editing ? "留空则保留原有 key" : KEY_SAMPLE}">` +
    `<button type="button" class="btn btn--sm" id="pf-key-toggle">${iconSvg("i-eye")} 显示</button></div>` +
    `<span class="hint">${iconSvg("i-lock")}Key 通过桌面密钥环(Secret Service)加密存储,不明文落盘,导出不含 Key</span></div>` +
    `<div class="field"><label class="label" for="pf-url">Base URL ${req}</label>` +
    `<input class="input" id="pf-url" placeholder="${escapeHtml(providerPreset(DEFAULT_TYPE).baseUrl)}">` +
    `<span class="hint">${iconSvg("i-globe")}国内厂商与 OpenAI 均走 OpenAI 兼容接口</span></div>` +
    `<div class="field"><label class="label" for="pf-model">模型名 ${req}</label>` +
    `<input class="input" id="pf-model" placeholder="deepseek-chat"></div>` +
    `<div class="field field--row"><label class="switch"><input type="checkbox" id="pf-default"><span class="track"></span></label>` +
    `<span>设为默认模型</span></div>` +
    `<p class="hint meta--danger" id="pf-error"></p>` +
    `<div class="sheet__actions">` +
    (editing
      ? `<span class="confirm-wrap"><button type="button" class="btn btn--sm btn--danger" id="pf-delete">${iconSvg("i-trash")} 删除</button></span>`
      : "") +
    `<span class="spacer"></span><button type="button" class="btn" id="pf-cancel">取消</button>` +
    `<button type="button" class="btn" id="pf-test">测试连接</button>` +
    `<button type="button" class="btn btn--primary" id="pf-save">${editing ? "保存" : "创建"}</button></div>` +
    `</div></div>`
  );
}

const $ = (id) => document.getElementById(id);

function fieldValues() {
  return {
    type: $("pf-type").value,
    name: $("pf-name").value,
    url: $("pf-url").value,
    model: $("pf-model").value,
    isDefault: $("pf-default").checked,
    key: $("pf-key").value,
  };
}

function fillFromPreset(type) {
  const preset = providerPreset(type);
  const custom = preset.type === "openai_compatible";
  $("pf-name").value = custom ? "" : preset.label;
  $("pf-url").value = preset.baseUrl;
  $("pf-model").value = preset.model;
}

// providers: the list the settings view loaded (only whether it is empty matters); provider: the
// ProviderView to edit, absent when adding.
export function openProviderSheet(providers, provider = null) {
  const overlay = openSheet(markup(provider));
  if (provider) {
    $("pf-name").value = provider.name;
    $("pf-url").value = provider.base_url;
    $("pf-model").value = provider.model;
    $("pf-default").checked = !!provider.is_default;
  } else {
    fillFromPreset(DEFAULT_TYPE);
  }
  const initial = fieldValues();

  $("pf-type").addEventListener("change", () => fillFromPreset($("pf-type").value));
  $("pf-key-toggle").addEventListener("click", () => {
    const key = $("pf-key");
    key.type = key.type === "password" ? "text" : "password";
  });
  bindSheetDismiss({
    overlay,
    cancelBtn: $("pf-cancel"),
    isDirty: () => providerFormDirty(initial, fieldValues()),
  });

  $("pf-test").addEventListener("click", async () => {
    const btn = $("pf-test");
    const error = $("pf-error");
    btn.disabled = true;
    btn.textContent = "测试中…";
    error.textContent = "";
    try {
      const v = fieldValues();
      if (v.key.trim() !== "") {
        await invoke("provider_test_config", { baseUrl: v.url, model: v.model, apiKey: v.key });
        toast("连接成功");
      } else if (provider) {
        await invoke("provider_test", { id: provider.id });
        toast("连接成功");
      } else {
        error.textContent = "请先填写 API Key";
      }
    } catch (err) {
      error.textContent = String(err);
    } finally {
      btn.textContent = "测试连接";
      btn.disabled = false;
    }
  });

  if (provider) {
    bindConfirmPopover($("pf-delete"), "确定删除这个模型?", async () => {
      try {
        await invoke("provider_delete", { id: provider.id });
        toast("模型已删除");
        closeSheet();
      } catch (err) {
        toastError(err);
      }
    });
  }

  // The providers this sheet has created, the newest last: one stays behind when a later step
  // fails. A retry is a create again, checked as the first was and of the preset chosen now;
  // once it stands, the older ones go, so the sheet leaves one provider.
  const createdIds = [];
  const save = oncePerIntent(async () => {
    const error = $("pf-error");
    error.textContent = "";
    const v = fieldValues();
    try {
      if (provider) {
        const key = v.key.trim();
        await invoke("provider_update", {
          id: provider.id,
          name: v.name,
          baseUrl: v.url,
          model: v.model,
          apiKey: key === "" ? null : key,
          enabled: provider.enabled,
        });
        if (v.isDefault && !provider.is_default) await invoke("provider_set_default", { id: provider.id });
        toast("模型已更新");
      } else {
        const made = await invoke("provider_create", {
          name: v.name,
          providerType: v.type,
          baseUrl: v.url,
          model: v.model,
          apiKey: v.key,
          isDefault: v.isDefault,
        });
        createdIds.push(made.id);
        while (createdIds.length > 1) {
          await invoke("provider_delete", { id: createdIds[0] });
          createdIds.shift();
        }
        if (!v.isDefault && providers.length === 0) await invoke("provider_set_default", { id: made.id });
        toast("模型已添加");
      }
      closeSheet();
    } catch (err) {
      error.textContent = String(err);
    }
  }, () => [$("pf-save")]);
  $("pf-save").addEventListener("click", () => save());
}
