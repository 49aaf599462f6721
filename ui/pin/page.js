// The pin page.
import "../shared/theme.js";
import "../shared/bridge.js";
