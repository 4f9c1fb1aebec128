#!/usr/bin/env python3
"""Writes the internal-call frame from its one table (Runtime/ExportGenerated/InternalCalls.txt).

From each row (module | Namespace.Class | member | static/instance | signature | body/placeholder):
  - the C# extern declaration of KorvuEngine.dll, and the property over INTERNAL_get_/INTERNAL_set_
    pairs (<Module>Bindings.gen.cs); a structure result crosses as a trailing out parameter of the
    extern, and the member with the row's own signature is managed code that calls it;
  - the typed C++ prototype of the body (<Module>Bindings.gen.h), so that a hand-written body whose
    parameters differ from the managed declaration does not compile;
  - the module's registration: placeholder bodies, the name table, the body table and the registrar
    (<Module>Registration.gen.h). It is compiled once, in the file of the module's hand-written bodies,
    which includes it at its end: each boundary is then compiled where its body is seen, and a small
    body is inlined into it. A module without bodies compiles it from <Module>Registration.gen.cpp;
    for a module with bodies that file is empty;
  - RegisterAllInternalCalls in module order, and the call list that the tests check against the
    assembly (InternalCallTable.gen.cpp);
  - the layout checks of the mirrored value types (BindingLayouts.gen.cpp);
  - the records, as C# structs of KorvuEngine and C++ structs of namespace ScriptRecords
    (BindingRecords.gen.h): the engine's own value types keep the plain names.

Usage: GenerateBindings.py <table> <output folder>
       GenerateBindings.py --list-outputs <output folder>
"""

import os
import re
import sys

# The registration order; the names are the source file names of the modules.
MODULES = [
    "BaseClass", "Animations", "Graphics", "GUI", "GUIUtility", "GizmosEvent", "Math", "AsyncOperation",
    "Object", "KorvuEngineCamera", "Component", "KorvuEngineGameObject", "MonoBehaviour", "Transform", "Time",
    "Behaviour", "KorvuEngineDebug", "Light", "Random", "Input", "KorvuEngineApplication", "Networking",
    "NewDynamics", "TextAsset", "Terrain", "Utils", "ProceduralMaterial",
]

PRIMITIVES = {
    "void": "void", "bool": "ScriptingBool", "byte": "uint8_t", "sbyte": "int8_t", "short": "int16_t",
    "ushort": "uint16_t", "int": "int32_t", "uint": "uint32_t", "long": "int64_t", "ulong": "uint64_t",
    "float": "float", "double": "double", "char": "uint16_t", "IntPtr": "void*",
    "string": "MonoString*", "object": "MonoObject*", "Type": "MonoReflectionType*", "Array": "MonoArray*",
}

# Parameter kinds as the tests compare them with the assembly's reflection (System.Type full names
# are too fine: an enum and an int cross the same way).
KIND_OF_PRIMITIVE = {
    "void": "void", "bool": "bool", "byte": "u8", "sbyte": "i8", "short": "i16", "ushort": "u16", "int": "i32",
    "uint": "u32", "long": "i64", "ulong": "u64", "float": "f32", "double": "f64", "char": "u16", "IntPtr": "ptr",
    "string": "string", "object": "object", "Type": "object", "Array": "object",
}

RECORD_NAMESPACE = "ScriptRecords"


class TableError(Exception):
    pass


class Param:
    def __init__(self, modifier, type_name, name):
        self.modifier = modifier  # "", "ref" or "out"
        self.type_name = type_name
        self.name = name


class Call:
    def __init__(self, line, module, klass, member, static, access, result, params, kind):
        self.line = line
        self.module = module
        self.klass = klass  # "KorvuEngine.Transform"
        self.member = member
        self.static = static
        self.access = access
        self.result = result
        self.params = params
        self.kind = kind

    @property
    def namespace(self):
        return self.klass.rsplit(".", 1)[0]

    @property
    def class_name(self):
        return self.klass.rsplit(".", 1)[1]

    @property
    def full_name(self):
        return f"{self.klass}::{self.member}"

    @property
    def body_name(self):
        return f"{self.class_name}_{self.member.replace('.', '_')}"


def result_out_name(call):
    """The trailing out parameter through which a structure result crosses (see InternalCallEntry)."""
    names = {p.name for p in call.params}
    return next(n for n in ("value", "result", "output") if n not in names)


class Table:
    def __init__(self):
        self.types = {}  # managed name -> (kind, C++ type, header)
        self.classes = {}  # "KorvuEngine.Camera" -> (base or None, [modifiers])
        self.layouts = []  # (managed struct, C++ type, [(managed field, C++ member)])
        self.records = []  # (name, [(type, field)]): C# and C++ structs both generated from the table
        self.calls = []

    def cpp_type(self, type_name, line):
        if IS_ARRAY.search(type_name):
            return "MonoArray*"
        if type_name in PRIMITIVES:
            return PRIMITIVES[type_name]
        if type_name in self.types:
            kind, cpp, _ = self.types[type_name]
            return {"struct": cpp, "enum": "int32_t", "class": "MonoObject*"}[kind]
        raise TableError(f"line {line}: unknown managed type '{type_name}' (declare it with a 'type' line)")

    def is_struct(self, type_name):
        return self.types.get(type_name, ("",))[0] == "struct"

    def returns_struct(self, call):
        """A structure result crosses through a trailing out parameter, never by value."""
        return self.is_struct(call.result)

    def kind_of(self, type_name, modifier=""):
        if IS_ARRAY.search(type_name):
            kind = "object"
        elif type_name in KIND_OF_PRIMITIVE:
            kind = KIND_OF_PRIMITIVE[type_name]
        else:
            kind = {"struct": "struct:" + type_name, "enum": "i32", "class": "object"}[self.types[type_name][0]]
        return ("&" + kind) if modifier else kind


# Arrays of one dimension ("float[]") or more ("float[,]").
IS_ARRAY = re.compile(r"\[,*\]$")
PARAM_RE = re.compile(r"^(?:(ref|out)\s+)?([A-Za-z_][\w.]*(?:\[,*\])?)\s+([A-Za-z_]\w*)$")
SIGNATURE_RE = re.compile(r"^((?:(?:public|private|internal|protected|override)\s+)*)([A-Za-z_][\w.]*(?:\[,*\])?)\s*\((.*)\)$")


def parse_table(path):
    table = Table()
    seen = {}
    with open(path, encoding="utf-8") as stream:
        for number, raw in enumerate(stream, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            words = text.split()
            if words[0] == "type":
                # type <managed name> struct <C++ type> <header> | type <name> enum | type <name> class
                if len(words) < 3 or words[2] not in ("struct", "enum", "class"):
                    raise TableError(f"line {number}: bad type line")
                if words[2] == "struct" and len(words) != 5:
                    raise TableError(f"line {number}: a struct type names its C++ type and header")
                table.types[words[1]] = (words[2], words[3] if len(words) > 3 else None,
                                         words[4] if len(words) > 4 else None)
                continue
            if words[0] == "class":
                # class <Namespace.Class> [: <Base>] [modifiers]
                rest = words[2:]
                base = None
                if rest and rest[0] == ":":
                    base = rest[1]
                    rest = rest[2:]
                table.classes[words[1]] = (base, rest)
                short = words[1].rsplit(".", 1)[1]
                if "struct" not in rest and short not in table.types:
                    table.types[short] = ("class", None, None)
                continue
            if words[0] == "record":
                # record <Name> : <type> <field>, <type> <field> ...
                head, _, body = text.partition(":")
                name = head.split()[1]
                fields = []
                for piece in filter(None, (f.strip() for f in body.split(","))):
                    field_type, field_name = piece.split()
                    fields.append((field_type, field_name))
                table.records.append((name, fields))
                table.types[name] = ("struct", f"{RECORD_NAMESPACE}::{name}", None)
                continue
            if words[0] == "layout":
                # layout <managed struct> <C++ type> <field>=<C++ member> ...
                fields = [tuple(pair.split("=", 1)) for pair in words[3:]]
                table.layouts.append((words[1], words[2], fields))
                continue
            cells = [cell.strip() for cell in text.split("|")]
            if len(cells) != 6:
                raise TableError(f"line {number}: a call row has six cells separated by '|'")
            module, klass, member, scope, signature, kind = cells
            if module not in MODULES:
                raise TableError(f"line {number}: unknown module '{module}'")
            if klass not in table.classes:
                raise TableError(f"line {number}: class '{klass}' has no 'class' line")
            if scope not in ("static", "instance"):
                raise TableError(f"line {number}: '{scope}' is neither static nor instance")
            if kind not in ("body", "placeholder"):
                raise TableError(f"line {number}: '{kind}' is neither body nor placeholder")
            match = SIGNATURE_RE.match(signature)
            if not match:
                raise TableError(f"line {number}: bad signature '{signature}'")
            access, result, param_text = match.groups()
            access = access.strip() or None
            params = []
            # A comma inside brackets belongs to an array type ("float[,]").
            for piece in filter(None, (p.strip() for p in re.split(r",(?![^\[]*\])", param_text))):
                param = PARAM_RE.match(piece)
                if not param:
                    raise TableError(f"line {number}: bad parameter '{piece}'")
                params.append(Param(param.group(1) or "", param.group(2), param.group(3)))
            call = Call(number, module, klass, member, scope == "static", access, result, params, kind)
            if call.full_name in seen:
                raise TableError(f"line {number}: {call.full_name} is already on line {seen[call.full_name]}")
            seen[call.full_name] = number
            for type_name in [result] + [p.type_name for p in params]:
                table.cpp_type(type_name, number)
            check_form(table, call)
            table.calls.append(call)
    for name, fields in table.records:
        for field_type, _ in fields:
            if field_type not in PRIMITIVES and not table.is_struct(field_type) and table.types.get(field_type, ("",))[0] != "enum":
                raise TableError(f"record {name}: field type '{field_type}' is neither a number nor a structure")
    return table


def check_form(table, call):
    """The naming forms of the frame: INTERNAL_get_ fills an out structure, INTERNAL_set_ takes one by
    reference, get_/set_ are accessors of one value."""
    where = f"line {call.line}: {call.full_name}"
    member = call.member
    if member.startswith("INTERNAL_get_"):
        if call.result != "void" or len(call.params) != 1 or call.params[0].modifier != "out":
            raise TableError(f"{where}: an INTERNAL_get_ accessor is 'void (out T value)'")
    elif member.startswith("INTERNAL_set_"):
        if call.result != "void" or len(call.params) != 1 or call.params[0].modifier != "ref":
            raise TableError(f"{where}: an INTERNAL_set_ accessor is 'void (ref T value)'")
    elif member.startswith("get_"):
        if call.result == "void" or call.params:
            raise TableError(f"{where}: a get_ accessor takes nothing and returns its value")
    elif member.startswith("set_"):
        if call.result != "void" or len(call.params) != 1 or call.params[0].modifier:
            raise TableError(f"{where}: a set_ accessor is 'void (T value)'")
    elif member == ".ctor":
        if call.static or call.result != "void":
            raise TableError(f"{where}: a constructor is an instance member returning void")
    for param in call.params:
        if table.is_struct(param.type_name) and not param.modifier:
            raise TableError(f"{where}: structure '{param.name}' crosses by reference (ref or out)")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as stream:
            if stream.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)


def outputs(folder):
    names = []
    for module in MODULES:
        names += [f"{module}Bindings.gen.cs", f"{module}Bindings.gen.h", f"{module}Registration.gen.h",
                  f"{module}Registration.gen.cpp"]
    names += ["KorvuEngineTypes.gen.cs", "BindingRecords.gen.h", "RegisterAllInternalCalls.gen.cpp",
              "InternalCallTable.gen.cpp", "BindingLayouts.gen.cpp"]
    return [os.path.join(folder, name) for name in names]


GENERATED_NOTE = "Generated by Tools/GenerateBindings from Runtime/ExportGenerated/InternalCalls.txt; do not edit."

# ---------------------------------------------------------------------------------------------- C#


def cs_param(param):
    return f"{param.modifier + ' ' if param.modifier else ''}{param.type_name} {param.name}"


def cs_access(call, default):
    return call.access or default


def write_cs(table, module, calls):
    lines = [f"// {GENERATED_NOTE}", "using System;", "using System.Collections;", "using System.Runtime.CompilerServices;", ""]
    by_class = {}
    for call in calls:
        by_class.setdefault(call.klass, []).append(call)
    attribute = "[MethodImpl(MethodImplOptions.InternalCall)]"
    for klass, members in by_class.items():
        namespace, name = klass.rsplit(".", 1)
        _, modifiers = table.classes[klass]
        kind = "struct" if "struct" in modifiers else "class"
        lines += [f"namespace {namespace}", "{", f"    public partial {kind} {name}", "    {"]
        inherited = inherited_names(table, klass)

        def hides(member_name):
            return "new " if member_name in inherited else ""
        properties = {}
        for call in members:
            accessor = re.match(r"^(get|set)_(\w+)$", call.member)
            if accessor:
                properties.setdefault(accessor.group(2), {})[accessor.group(1)] = call
        done = set()
        for call in members:
            static = "static " if call.static else ""
            accessor = re.match(r"^(get|set)_(\w+)$", call.member)
            if accessor:
                name_of_property = accessor.group(2)
                if name_of_property in done:
                    continue
                done.add(name_of_property)
                pair = properties[name_of_property]
                getter, setter = pair.get("get"), pair.get("set")
                value_type = getter.result if getter else setter.params[0].type_name
                if getter and setter and setter.params[0].type_name != value_type:
                    raise TableError(f"line {setter.line}: {setter.full_name} takes another type than its getter")
                access = cs_access(getter or setter, "public")
                if getter and table.returns_struct(getter):
                    # A structure getter has no setter: set_ takes its value by reference (INTERNAL_set_).
                    lines += [f"        {attribute}",
                              f"        private {static}extern void {getter.member}(out {value_type} value);", "",
                              f"        {access} {hides(name_of_property)}{static}{value_type} {name_of_property}",
                              "        {",
                              f"            get {{ {value_type} value; {getter.member}(out value); return value; }}",
                              "        }", ""]
                    continue
                lines.append(f"        {access} {hides(name_of_property)}{static}extern {value_type} {name_of_property}")
                lines.append("        {")
                if getter:
                    lines += [f"            {attribute}", "            get;"]
                if setter:
                    lines += [f"            {attribute}", "            set;"]
                lines.append("        }")
                lines.append("")
                continue
            params = ", ".join(cs_param(p) for p in call.params)
            lines.append(f"        {attribute}")
            if call.member == ".ctor":
                lines.append(f"        {cs_access(call, 'public')} extern {name}({params});")
            elif table.returns_struct(call):
                # The extern takes the result as a trailing out parameter; the member of the managed API
                # with the row's signature calls it.
                out = result_out_name(call)
                default = "private" if call.member.startswith(("INTERNAL_", "Internal_")) else "public"
                extern_params = ", ".join([cs_param(p) for p in call.params] + [f"out {call.result} {out}"])
                arguments = ", ".join([f"{p.modifier + ' ' if p.modifier else ''}{p.name}" for p in call.params]
                                      + [f"out {out}"])
                lines.append(f"        private {static}extern void {call.member}({extern_params});")
                lines += ["", f"        {cs_access(call, default)} {hides(call.member)}{static}{call.result} {call.member}({params})",
                          "        {", f"            {call.result} {out};", f"            {call.member}({arguments});",
                          f"            return {out};", "        }"]
            else:
                default = "private" if call.member.startswith(("INTERNAL_", "Internal_")) else "public"
                lines.append(f"        {cs_access(call, default)} {hides(call.member)}{static}extern {call.result} {call.member}({params});")
            lines.append("")
            wrapped = re.match(r"^INTERNAL_(get|set)_(\w+)$", call.member)
            if wrapped and wrapped.group(1) == "get":
                prop = wrapped.group(2)
                setter = next((c for c in members if c.member == f"INTERNAL_set_{prop}"), None)
                value_type = call.params[0].type_name
                lines.append(f"        public {hides(prop)}{static}{value_type} {prop}")
                lines.append("        {")
                lines.append(f"            get {{ {value_type} value; INTERNAL_get_{prop}(out value); return value; }}")
                if setter:
                    lines.append(f"            set {{ INTERNAL_set_{prop}(ref value); }}")
                lines.append("        }")
                lines.append("")
            elif wrapped and not any(c.member == f"INTERNAL_get_{wrapped.group(2)}" for c in members):
                prop = wrapped.group(2)
                value_type = call.params[0].type_name
                lines.append(f"        public {hides(prop)}{static}{value_type} {prop}")
                lines.append("        {")
                lines.append(f"            set {{ INTERNAL_set_{prop}(ref value); }}")
                lines.append("        }")
                lines.append("")
        if lines[-1] == "":
            lines.pop()
        lines += ["    }", "}", ""]
    return "\n".join(lines)


def cs_member_names(call):
    accessor = re.match(r"^(?:INTERNAL_)?(get|set)_(\w+)$", call.member)
    names = {call.member} if call.member.startswith("INTERNAL_") or not accessor else set()
    if accessor:
        names.add(accessor.group(2))
    return names


def inherited_names(table, klass):
    names = set()
    base = table.classes[klass][0]
    while base:
        full = f"{klass.rsplit('.', 1)[0]}.{base}"
        if full not in table.classes:
            break
        for call in table.calls:
            if call.klass == full:
                names |= cs_member_names(call)
        base = table.classes[full][0]
    return names


def write_cs_types(table):
    """Declarations of the classes the table lists (but those written by hand) and of its records."""
    lines = [f"// {GENERATED_NOTE}", "using System;", "using System.Runtime.InteropServices;", ""]
    records = {name for name, _ in table.records}
    for klass, (base, modifiers) in table.classes.items():
        namespace, name = klass.rsplit(".", 1)
        if "hand" in modifiers or name in records:
            continue
        kind = "struct" if "struct" in modifiers else "class"
        words = ["public"] + [m for m in modifiers if m != "struct"] + ["partial", kind, name]
        if base:
            words += [":", base]
        lines += [f"namespace {namespace}", "{", "    " + " ".join(words), "    {", "    }", "}", ""]
    for name, fields in table.records:
        klass = f"KorvuEngine.{name}"
        lines += ["namespace KorvuEngine", "{", "    [StructLayout(LayoutKind.Sequential)]",
                  f"    public partial struct {name}", "    {"]
        lines += [f"        public {field_type} {field};" for field_type, field in fields]
        lines += ["    }", "}", ""]
    return "\n".join(lines)


def write_records_header(table):
    lines = ["#pragma once", f"// {GENERATED_NOTE}",
             "// The value types that the table declares field by field: the same layout in C# and C++.", "",
             "#include <cstdint>", ""]
    headers = set()
    for _, fields in table.records:
        for field_type, _ in fields:
            entry = table.types.get(field_type)
            if entry and entry[0] == "struct" and entry[2]:
                headers.add(entry[2])
    lines += [f'#include "{h}"' for h in sorted(headers)]
    lines += ["", f"namespace {RECORD_NAMESPACE}", "{"]
    for name, fields in table.records:
        lines.append(f"struct {name}")
        lines.append("{")
        for field_type, field in fields:
            cpp = "bool" if field_type == "bool" else table.cpp_type(field_type, 0)
            lines.append(f"    {cpp} {field};")
        lines.append("};")
        lines.append("")
    lines += [f"}} // namespace {RECORD_NAMESPACE}", ""]
    return "\n".join(lines)


# --------------------------------------------------------------------------------------------- C++


def cpp_param(table, call, param):
    cpp = table.cpp_type(param.type_name, call.line)
    if param.modifier:
        cpp += "*"
    return f"{cpp} {param.name}"


def cpp_params(table, call, named=True):
    params = []
    if not call.static:
        params.append(f"{self_type(table, call)} self")
    params += [cpp_param(table, call, p) for p in call.params]
    if not named:
        params = [p.rsplit(" ", 1)[0] for p in params]
    return ", ".join(params)


def self_type(table, call):
    """The instance of an instance call: the wrapper object, or for a value type a pointer to it."""
    if "struct" in table.classes[call.klass][1]:
        return table.cpp_type(call.class_name, call.line) + "*"
    return "MonoObject*"


def cpp_result(table, call):
    return table.cpp_type(call.result, call.line)


def headers_of(table, calls):
    headers = set()
    for call in calls:
        for type_name in [call.result] + [p.type_name for p in call.params]:
            entry = table.types.get(type_name)
            if entry and entry[0] == "struct" and entry[2]:
                headers.add(entry[2])
    return sorted(headers)


def write_header(table, module, calls):
    lines = ["#pragma once", f"// {GENERATED_NOTE}",
             f"// The bodies of the {module} module: each hand-written body defines the function of its row. The",
             f"// file of the bodies includes {registration_fragment(module)} at its end. A body returns a",
             "// structure result by value; the managed declaration takes it as a trailing out parameter, which",
             "// the body's boundary fills.",
             "", "#include <cstdint>", "", '#include "Runtime/Export/BindingHelpers.h"',
             '#include "Runtime/ExportGenerated/StandalonePlayer/BindingRecords.gen.h"']
    lines += [f'#include "{h}"' for h in headers_of(table, calls)]
    lines.append("")
    for call in calls:
        if call.kind != "body":
            continue
        lines.append(f"// {call.full_name}")
        lines.append(f"{cpp_result(table, call)} {call.body_name}({cpp_params(table, call)});")
    lines.append("")
    return "\n".join(lines)


def registration_fragment(module):
    return f"Runtime/ExportGenerated/StandalonePlayer/{module}Registration.gen.h"


def write_registration(table, module, calls):
    lines = [f"// {GENERATED_NOTE}",
             f"// The registration of the {module} module, compiled once: in the file of the module's bodies,",
             "// which includes it at its end so that each boundary sees the body it calls and can inline it;",
             f"// for a module without bodies, in {module}Registration.gen.cpp.", "",
             '#include "Runtime/Export/InternalCallRegistration.h"',
             f'#include "Runtime/ExportGenerated/StandalonePlayer/{module}Bindings.gen.h"', ""]
    placeholders = [c for c in calls if c.kind == "placeholder"]
    if placeholders:
        lines += ["namespace", "{"]
        for call in placeholders:
            lines.append(f"{cpp_result(table, call)} {call.body_name}({cpp_params(table, call, named=False)})")
            lines.append("{")
            lines.append(f'    RaiseNotImplemented("{call.full_name}");')
            lines.append("}")
        lines += ["}", ""]
    lines.append(f"static const char* const k{module}Names[] = {{")
    lines += [f'    "{c.full_name}",' for c in calls]
    lines += ["    nullptr,", "};", ""]
    if calls:
        lines.append(f"static const void* const k{module}Bodies[] = {{")
        lines += [f"    InternalCallEntry{'WithResultPointer' if table.returns_struct(c) else ''}<&{c.body_name}>(),"
                  for c in calls]
        lines += ["};", ""]
    else:
        lines += [f"static const void* const* const k{module}Bodies = nullptr;", ""]
    lines.append(f"void Export{module}Bindings()")
    lines.append("{")
    lines.append(f"    RegisterInternalCallTable(k{module}Names, k{module}Bodies);")
    lines.append("}")
    lines.append("")
    return "\n".join(lines)


def write_registration_unit(module, calls):
    if any(c.kind == "body" for c in calls):
        return (f"// {GENERATED_NOTE}\n// The {module} module has hand-written bodies: the file that defines them "
                f"includes\n// {registration_fragment(module)}, and its registration is compiled there.\n")
    return f'// {GENERATED_NOTE}\n\n#include "{registration_fragment(module)}"\n'


def write_register_all():
    lines = [f"// {GENERATED_NOTE}", "", '#include "Runtime/Export/RegisterAllInternalCalls.h"', ""]
    lines += [f"void Export{m}Bindings();" for m in MODULES]
    lines += ["", "void RegisterAllInternalCalls()", "{"]
    lines += [f"    Export{m}Bindings();" for m in MODULES]
    lines += ["}", ""]
    return "\n".join(lines)


def write_call_table(table):
    lines = [f"// {GENERATED_NOTE}", "", '#include "Runtime/Export/InternalCallTable.h"', "",
             "static const InternalCallDescription kInternalCalls[] = {"]
    for call in table.calls:
        kinds = []
        if not call.static:
            kinds.append("&struct:" + call.class_name if "struct" in table.classes[call.klass][1] else "object")
        kinds += [table.kind_of(p.type_name, p.modifier) for p in call.params]
        result = table.kind_of(call.result)
        if table.returns_struct(call):
            kinds.append(table.kind_of(call.result, "out"))
            result = "void"
        lines.append(f'    {{"{call.module}", "{call.full_name}", {"true" if call.static else "false"}, '
                     f'"{result}", "{",".join(kinds)}", {"true" if call.kind == "placeholder" else "false"}}},')
    lines += ["};", "", "std::span<const InternalCallDescription> GetInternalCallDescriptions()", "{",
              "    return kInternalCalls;", "}", "", "std::span<const char* const> GetInternalCallModuleOrder()", "{",
              "    static const char* const kModules[] = {"]
    lines += [f'        "{m}",' for m in MODULES]
    lines += ["    };", "    return kModules;", "}", ""]
    return "\n".join(lines)


def write_layouts(table):
    layouts = list(table.layouts) + [(name, table.types[name][1], [(f, f) for _, f in fields])
                                     for name, fields in table.records]
    table = type("LayoutView", (), {"layouts": layouts, "types": table.types})
    headers = sorted({table.types[name][2] for name, _, _ in table.layouts if table.types[name][2]})
    lines = [f"// {GENERATED_NOTE}", "", "#include <cstddef>", "", '#include "Runtime/Export/BindingLayouts.h"',
             '#include "Runtime/ExportGenerated/StandalonePlayer/BindingRecords.gen.h"']
    lines += [f'#include "{h}"' for h in headers]
    if not table.layouts:
        lines += ["", "std::span<const MirroredField> GetMirroredFields()", "{", "    return {};", "}", ""]
        return "\n".join(lines)
    lines += ["", "static const MirroredField kMirroredFields[] = {"]
    for managed, cpp, fields in table.layouts:
        if table.types.get(managed, ("",))[0] != "struct":
            raise TableError(f"layout of '{managed}': not a struct type")
        for field, member in fields:
            lines.append(f'    {{"{managed}", "{field}", offsetof({cpp}, {member}), sizeof({cpp})}},')
    lines += ["};", "", "std::span<const MirroredField> GetMirroredFields()", "{", "    return kMirroredFields;", "}",
              ""]
    return "\n".join(lines)


def generate(table_path, folder):
    table = parse_table(table_path)
    os.makedirs(folder, exist_ok=True)
    for module in MODULES:
        calls = [c for c in table.calls if c.module == module]
        write_if_changed(os.path.join(folder, f"{module}Bindings.gen.cs"), write_cs(table, module, calls))
        write_if_changed(os.path.join(folder, f"{module}Bindings.gen.h"), write_header(table, module, calls))
        write_if_changed(os.path.join(folder, f"{module}Registration.gen.h"), write_registration(table, module, calls))
        write_if_changed(os.path.join(folder, f"{module}Registration.gen.cpp"), write_registration_unit(module, calls))
    write_if_changed(os.path.join(folder, "KorvuEngineTypes.gen.cs"), write_cs_types(table))
    write_if_changed(os.path.join(folder, "BindingRecords.gen.h"), write_records_header(table))
    write_if_changed(os.path.join(folder, "RegisterAllInternalCalls.gen.cpp"), write_register_all())
    write_if_changed(os.path.join(folder, "InternalCallTable.gen.cpp"), write_call_table(table))
    write_if_changed(os.path.join(folder, "BindingLayouts.gen.cpp"), write_layouts(table))


def main(argv):
    if len(argv) == 3 and argv[1] == "--list-outputs":
        print(";".join(outputs(argv[2])))
        return 0
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        generate(argv[1], argv[2])
    except TableError as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
