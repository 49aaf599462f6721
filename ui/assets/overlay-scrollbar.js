// Shared chunk: the date picker and the overlay scrollbar.
