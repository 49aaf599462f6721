// Every page loads this classic script in its head, before the style sheet: the stored theme is
// on the root before the first paint, so a page never flashes the other palette. The theme
// module (theme.js) reads the same key and keeps the attribute current afterwards.
(() => {
  try {
    const mode = localStorage.getItem('fm-theme');
    if (mode === 'light' || mode === 'dark') document.documentElement.setAttribute('data-theme', mode);
  } catch {
    // Without storage the page follows the system.
  }
})();
