#pragma once
// The fixed table of engine classes: every class ID that serialized files may name, with
// the class's registered name, its base class and whether it is abstract.

struct EngineClassInfo
{
    int classID;
    const char* name;
    int baseClassID; // -1 for Object
    bool isAbstract;
};

// Rows ascend by class ID.
const EngineClassInfo* GetEngineClassTable(int& count);
const EngineClassInfo* FindEngineClassInfo(int classID);
