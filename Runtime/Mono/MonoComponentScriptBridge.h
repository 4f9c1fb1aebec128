#pragma once
// The scripting bridge's answers to the component rules (GameObjectUtility.h): what a script is,
// which scripts exist, the script state of script components and the managed class queries.

// Installs the bridge for the component rules; done when the root domain is created.
void InstallComponentScriptBridge();
void RemoveComponentScriptBridge();
