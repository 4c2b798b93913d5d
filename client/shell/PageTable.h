#pragma once

class Page;
class PelkoAppState;

// The page index actually shown for a requested index: page 6 only with the console
// enabled, unknown indexes show the home page.
int pageTableEntry(int pageIndex, bool adminEnabled);

// Builds the page of a (table) index once; the shell keeps it.
Page* createPage(int index, PelkoAppState& app);
