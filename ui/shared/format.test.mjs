import { test } from "node:test";
import assert from "node:assert/strict";
import { escapeHtml } from "./format.js";

test("markup characters are escaped", () => {
  assert.equal(escapeHtml(`<img src=x onerror=alert(1)> "q" 'a' & b`),
    "&lt;img src=x onerror=alert(1)&gt; &quot;q&quot; &#39;a&#39; &amp; b");
  assert.equal(escapeHtml(null), "");
});
