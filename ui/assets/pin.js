// The pin page.
import './theme.js';
import './window.js';
