// The main page.
import { start } from "../main/shell.js";

start();
