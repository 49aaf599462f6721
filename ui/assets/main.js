// The main page.
import './theme.js';
import './window.js';
import './overlay-scrollbar.js';
