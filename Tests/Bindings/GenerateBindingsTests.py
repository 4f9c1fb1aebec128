#!/usr/bin/env python3
"""The binding generator refuses tables that would give a frame out of step with the managed API, and
the checked-in table describes the whole script API."""

import collections
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "Tools", "GenerateBindings"))
import GenerateBindings as G  # noqa: E402

HEADER = """type Vector3 struct Vector3f Runtime/Math/Vector3.h
class KorvuEngine.Object
class KorvuEngine.Transform : Object
"""


def parse(rows):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as table:
        table.write(HEADER + rows)
    try:
        return G.parse_table(table.name)
    finally:
        os.unlink(table.name)


class RefusedTables(unittest.TestCase):
    CASES = [
        ("the same name twice",
         "Transform | KorvuEngine.Transform | get_childCount | instance | int () | body\n"
         "Transform | KorvuEngine.Transform | get_childCount | instance | int () | placeholder\n",
         "already on line"),
        ("a type nobody declared", "Transform | KorvuEngine.Transform | Find | instance | Thing (string name) | body\n",
         "unknown managed type 'Thing'"),
        ("a structure by value", "Transform | KorvuEngine.Transform | Move | instance | void (Vector3 by) | body\n",
         "crosses by reference"),
        ("a getter of a structure without out",
         "Transform | KorvuEngine.Transform | INTERNAL_get_position | instance | void (ref Vector3 value) | body\n",
         "INTERNAL_get_ accessor"),
        ("a setter that returns", "Transform | KorvuEngine.Transform | set_parent | instance | int (Transform value) | body\n",
         "set_ accessor"),
        ("a module outside the registration order",
         "Physics2D | KorvuEngine.Transform | get_childCount | instance | int () | body\n", "unknown module"),
        ("a class without its class line", "Transform | KorvuEngine.Mesh | get_name | instance | string () | body\n",
         "has no 'class' line"),
        ("a kind that is neither body nor placeholder",
         "Transform | KorvuEngine.Transform | get_childCount | instance | int () | stub\n", "neither body nor placeholder"),
        ("a row with a missing cell", "Transform | KorvuEngine.Transform | get_childCount | int () | body\n",
         "six cells"),
    ]

    def test_each_fault_is_refused_with_its_line(self):
        for what, rows, message in self.CASES:
            with self.subTest(what):
                with self.assertRaises(G.TableError) as refusal:
                    parse(rows)
                self.assertIn(message, str(refusal.exception))
                self.assertIn("line ", str(refusal.exception))


class GeneratedRecords(unittest.TestCase):
    """A record is a plain C# struct and, so that it cannot collide with an engine type of the same
    name, a C++ struct of namespace ScriptRecords that every generated file names in full."""

    ROWS = ("record JointSpring : float spring, float damper, float targetPosition\n"
            "Transform | KorvuEngine.Transform | INTERNAL_get_spring | instance | "
            "void (out JointSpring value) | body\n")

    def test_records_are_qualified_in_cpp_and_plain_in_cs(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "table.txt")
            with open(table, "w", encoding="utf-8") as stream:
                stream.write(HEADER + self.ROWS)
            G.generate(table, folder)

            def read(name):
                with open(os.path.join(folder, name), encoding="utf-8") as stream:
                    return stream.read()
            records = read("BindingRecords.gen.h")
            self.assertRegex(records, r"namespace ScriptRecords\n\{\nstruct JointSpring\n")
            self.assertIn("void Transform_INTERNAL_get_spring(MonoObject* self, ScriptRecords::JointSpring* value);",
                          read("TransformBindings.gen.h"))
            self.assertIn('{"JointSpring", "damper", offsetof(ScriptRecords::JointSpring, damper), '
                          "sizeof(ScriptRecords::JointSpring)}", read("BindingLayouts.gen.cpp"))
            types = read("KorvuEngineTypes.gen.cs")
            self.assertIn("    public partial struct JointSpring\n", types)
            self.assertNotIn("ScriptRecords", types + read("TransformBindings.gen.cs"))


class ArraysOfMoreDimensions(unittest.TestCase):
    """A rectangular array ("float[,]") is one managed array argument; its commas do not split the
    parameter list."""

    def test_rectangular_arrays_cross_as_managed_arrays(self):
        table = parse("Transform | KorvuEngine.Transform | Grid | instance | "
                      "float[,] (int x, float[,,] values, int[,] counts, int y) | body\n")
        call = table.calls[0]
        self.assertEqual([p.name for p in call.params], ["x", "values", "counts", "y"])
        self.assertEqual(G.cpp_params(table, call), "MonoObject* self, int32_t x, MonoArray* values, "
                                                    "MonoArray* counts, int32_t y")
        self.assertEqual(G.cpp_result(table, call), "MonoArray*")
        self.assertEqual(table.kind_of("float[,,]"), "object")


class CheckedInTable(unittest.TestCase):
    def test_it_lists_the_script_api_module_by_module(self):
        table = G.parse_table(os.path.join(ROOT, "Runtime", "ExportGenerated", "InternalCalls.txt"))
        listed = {"BaseClass": 228, "Animations": 105, "Graphics": 490, "GUI": 9, "GUIUtility": 56,
                  "GizmosEvent": 15, "Math": 29, "AsyncOperation": 5, "Object": 15, "KorvuEngineCamera": 68,
                  "Component": 27, "KorvuEngineGameObject": 41, "MonoBehaviour": 13, "Transform": 31,
                  "Time": 16, "Behaviour": 2, "KorvuEngineDebug": 5, "Light": 31, "Random": 9, "Input": 43,
                  "KorvuEngineApplication": 40, "Networking": 113, "NewDynamics": 344, "TextAsset": 2,
                  "Terrain": 112, "Utils": 40, "ProceduralMaterial": 28}
        beyond = {"KorvuEngine.Debug::LogException"}
        counts = collections.Counter(c.module for c in table.calls if c.full_name not in beyond)
        self.assertEqual(dict(counts), listed)
        self.assertEqual(sum(counts.values()), 1917)
        self.assertEqual(len(G.MODULES), 27)

    def test_generated_files_are_the_listed_outputs(self):
        with tempfile.TemporaryDirectory() as folder:
            G.generate(os.path.join(ROOT, "Runtime", "ExportGenerated", "InternalCalls.txt"), folder)
            self.assertEqual(sorted(os.listdir(folder)), sorted(os.path.basename(p) for p in G.outputs(folder)))


if __name__ == "__main__":
    unittest.main()
