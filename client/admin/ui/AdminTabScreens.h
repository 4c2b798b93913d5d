#pragma once

class Page;
class PelkoAppState;

// The screen of an administration tab (1 codes, 2 users, 3 operations, 4 custom texts,
// 5 membership plans, anything else resources), built once and kept by the console page.
Page* createAdminTabScreen(int tab, PelkoAppState& app);
