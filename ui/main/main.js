// The main page.
import "../shared/theme.js";
import { start } from "./shell.js";

start();
