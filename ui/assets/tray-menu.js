// The tray-menu page.
import './theme.js';
