// The tray-menu page.
import './theme.js';
import '../tray-menu/page.js';
