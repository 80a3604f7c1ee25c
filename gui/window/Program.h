#pragma once

#include <QString>
#include <memory>

class TForm1;

// Names the application for the desktop, screen readers and its settings: name
// and organisation "Varnelo", desktop entry org.varnelo.Varnelo.
void NameApplication();

// The help file set at start-up: the help document in the installed data folder.
QString StartUpHelpFile();

// The last step of a run, after the main loop: destroys the main window, then tells
// the help viewer to close its windows for the current help file.
void EndProgram(std::unique_ptr<TForm1>& form);
