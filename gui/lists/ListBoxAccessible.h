#pragma once

// Makes every ListBox appear to assistive technology as a list of its rows: no
// header, no cells. Rows are only appended or all removed, so a row's interface,
// once made, stays valid while rows are added, at no cost per added row.
void InstallListBoxAccessible();
