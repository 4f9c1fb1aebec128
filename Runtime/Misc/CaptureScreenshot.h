#pragma once
// Screenshots a script asks for: the request names the file, and the frame's end (after every
// camera and the GUI have drawn, before the device ends the frame) reads the game view back from
// the graphics device and writes it as a PNG file without alpha. Main thread only.

#include <string>

// The pending screenshot's path becomes the name made absolute (a relative name is taken in the
// base folder, the data folder once the player started); a second request before the frame's end
// replaces the first.
void RequestScreenshot(const std::string& fileName);
// When a screenshot is pending: reads the render manager's window rectangle back from the device
// and writes it to the pending path. A failed read-back logs "Failed to capture screen shot", a
// failed encoding or write "Failed to store screen shot"; either way the request is dropped.
void CaptureScreenshotIfRequested();
// Makes the frame's screenshot step call CaptureScreenshotIfRequested.
void InstallScreenshotService();
