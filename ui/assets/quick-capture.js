// The quick-capture page.
import './theme.js';
import './window.js';
import './overlay-scrollbar.js';
import '../quick-capture/page.js';
