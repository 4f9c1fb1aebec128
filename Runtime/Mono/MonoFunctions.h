/*
 * Names the runtime functions once in an X-macro list, so that everything generated from it stays
 * in step. The list expands to nothing useful by itself: the including code defines
 * MONO_ENTRY_POINT(return type, name, parameter list), expands MONO_ENTRY_POINT_LIST and undefines
 * the helper again if it wants to expand the list a second time with another meaning. Engine code
 * then calls the functions as members of MonoEntryPoints, for example
 * MonoEntryPoints.mono_domain_get(), which works only after the table has been filled.
 */
#pragma once
// The managed runtime's embedding functions the engine calls, in the order of the entry-point
// table (MonoEntryPoints). Each line gives the return type, the exported name and the parameter
// list; the table is filled by name from the runtime library loaded at start-up.

#include "Runtime/Mono/MonoTypes.h"

// Every entry but the last ends in a backslash, because the whole list is one logical line; a //
// comment inside it would swallow the entries that follow. The parameter list keeps its own
// parentheses so that its commas do not split it into several macro arguments: (MonoObject *obj,
// mono_bool pinned) arrives as one argument and can be pasted straight after a function pointer's
// name. A name must match the library's export exactly, since it is also the lookup key, and the
// types must match the runtime's real signature, as a lookup by name cannot check them.
#define MONO_ENTRY_POINT_LIST \
    MONO_ENTRY_POINT(void, mono_thread_suspend_all_other_threads, (void)) \
    MONO_ENTRY_POINT(void, mono_thread_pool_cleanup, (void)) \
    MONO_ENTRY_POINT(void, mono_threads_set_shutting_down, (void)) \
    MONO_ENTRY_POINT(void, mono_runtime_set_shutting_down, (void)) \
    MONO_ENTRY_POINT(mono_bool, mono_domain_finalize, (MonoDomain *domain, uint32_t timeout)) \
    MONO_ENTRY_POINT(void, mono_runtime_cleanup, (MonoDomain *domain)) \
    MONO_ENTRY_POINT(void, mono_verifier_set_mode, (int mode)) \
    MONO_ENTRY_POINT(void, mono_security_set_mode, (int mode)) \
    MONO_ENTRY_POINT(void, mono_add_internal_call, (const char *name, const void* method)) \
    MONO_ENTRY_POINT(void, mono_jit_cleanup, (MonoDomain *domain)) \
    MONO_ENTRY_POINT(MonoDomain*, mono_jit_init, (const char *file)) \
    MONO_ENTRY_POINT(MonoDomain*, mono_jit_init_version, (const char *root_domain_name, const char *runtime_version)) \
    MONO_ENTRY_POINT(int, mono_jit_exec, (MonoDomain *domain, MonoAssembly *assembly, int argc, char *argv[])) \
    MONO_ENTRY_POINT(MonoClass*, mono_class_from_name, (MonoImage *image, const char* name_space, const char *name)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_domain_assembly_open, (MonoDomain *domain, const char *name)) \
    MONO_ENTRY_POINT(MonoDomain*, mono_domain_create_appdomain, (char *friendly_name, char *configuration_file)) \
    MONO_ENTRY_POINT(void, mono_domain_unload, (MonoDomain *domain)) \
    MONO_ENTRY_POINT(MonoObject*, mono_object_new, (MonoDomain *domain, MonoClass *klass)) \
    MONO_ENTRY_POINT(void, mono_runtime_object_init, (MonoObject *this_obj)) \
    MONO_ENTRY_POINT(MonoObject*, mono_runtime_invoke, (MonoMethod *method, void *obj, void **params, MonoObject **exc)) \
    MONO_ENTRY_POINT(void, mono_field_set_value, (MonoObject *obj, MonoClassField *field, void *value)) \
    MONO_ENTRY_POINT(void, mono_field_get_value, (MonoObject *obj, MonoClassField *field, void *value)) \
    MONO_ENTRY_POINT(uint32_t, mono_field_get_offset, (MonoClassField *field)) \
    MONO_ENTRY_POINT(MonoClassField*, mono_class_get_fields, (MonoClass* klass, void **iter)) \
    MONO_ENTRY_POINT(MonoMethod*, mono_class_get_methods, (MonoClass* klass, void **iter)) \
    MONO_ENTRY_POINT(MonoDomain*, mono_domain_get, (void)) \
    MONO_ENTRY_POINT(MonoDomain*, mono_get_root_domain, (void)) \
    MONO_ENTRY_POINT(int32_t, mono_domain_get_id, (MonoDomain *domain)) \
    MONO_ENTRY_POINT(void, mono_assembly_foreach, (MonoFunc func, void* user_data)) \
    MONO_ENTRY_POINT(void, mono_image_close, (MonoImage *image)) \
    MONO_ENTRY_POINT(void, mono_korvu_socket_security_enabled_set, (mono_bool enabled)) \
    MONO_ENTRY_POINT(const char*, mono_image_get_name, (MonoImage *image)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_object_class, (void)) \
    MONO_ENTRY_POINT(void, mono_set_signal_chaining, (mono_bool chain_signals)) \
    MONO_ENTRY_POINT(void, mono_set_commandline_arguments, (int argc, const char* argv[], const char* basedir)) \
    MONO_ENTRY_POINT(mono_unichar2*, mono_string_to_utf16, (MonoString *string_obj)) \
    MONO_ENTRY_POINT(const char*, mono_field_get_name, (MonoClassField *field)) \
    MONO_ENTRY_POINT(MonoType*, mono_field_get_type, (MonoClassField *field)) \
    MONO_ENTRY_POINT(int, mono_type_get_type, (MonoType *type)) \
    MONO_ENTRY_POINT(const char*, mono_method_get_name, (MonoMethod *method)) \
    MONO_ENTRY_POINT(MonoImage*, mono_assembly_get_image, (MonoAssembly *assembly)) \
    MONO_ENTRY_POINT(MonoClass*, mono_method_get_class, (MonoMethod *method)) \
    MONO_ENTRY_POINT(MonoClass*, mono_object_get_class, (MonoObject *obj)) \
    MONO_ENTRY_POINT(mono_bool, mono_class_is_valuetype, (MonoClass *klass)) \
    MONO_ENTRY_POINT(uint32_t, mono_signature_get_param_count, (MonoMethodSignature *sig)) \
    MONO_ENTRY_POINT(char*, mono_string_to_utf8, (MonoString *string_obj)) \
    MONO_ENTRY_POINT(MonoString*, mono_string_new_wrapper, (const char *text)) \
    MONO_ENTRY_POINT(MonoString*, mono_string_from_utf16, (mono_unichar2 *data)) \
    MONO_ENTRY_POINT(MonoClass*, mono_class_get_parent, (MonoClass *klass)) \
    MONO_ENTRY_POINT(const char*, mono_class_get_namespace, (MonoClass *klass)) \
    MONO_ENTRY_POINT(mono_bool, mono_class_is_subclass_of, (MonoClass *klass, MonoClass *klassc, mono_bool check_interfaces)) \
    MONO_ENTRY_POINT(const char*, mono_class_get_name, (MonoClass *klass)) \
    MONO_ENTRY_POINT(char*, mono_type_get_name, (MonoType *type)) \
    MONO_ENTRY_POINT(MonoClass*, mono_type_get_class, (MonoType *type)) \
    MONO_ENTRY_POINT(MonoException*, mono_exception_from_name_msg, (MonoImage *image, const char *name_space, const char *name, const char *msg)) \
    MONO_ENTRY_POINT(void, mono_raise_exception, (MonoException *ex)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_exception_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_array_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_string_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_boolean_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_byte_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_char_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_int16_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_int32_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_int64_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_single_class, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_double_class, (void)) \
    MONO_ENTRY_POINT(MonoArray*, mono_array_new, (MonoDomain *domain, MonoClass *eclass, uintptr_t n)) \
    MONO_ENTRY_POINT(MonoArray*, mono_array_new_full, (MonoDomain *domain, MonoClass *array_class, uintptr_t *lengths, intptr_t *lower_bounds)) \
    MONO_ENTRY_POINT(MonoClass*, mono_array_class_get, (MonoClass *element_class, uint32_t rank)) \
    MONO_ENTRY_POINT(int32_t, mono_class_array_element_size, (MonoClass *klass)) \
    MONO_ENTRY_POINT(MonoReflectionType*, mono_type_get_object, (MonoDomain *domain, MonoType *type)) \
    MONO_ENTRY_POINT(mono_bool, mono_class_is_generic, (MonoClass* klass)) \
    MONO_ENTRY_POINT(mono_bool, mono_class_is_inflated, (MonoClass* klass)) \
    MONO_ENTRY_POINT(MonoThread*, mono_thread_attach, (MonoDomain *domain)) \
    MONO_ENTRY_POINT(void, mono_thread_detach, (MonoThread *thread)) \
    MONO_ENTRY_POINT(void, mono_thread_exit, (void)) \
    MONO_ENTRY_POINT(MonoThread*, mono_thread_current, (void)) \
    MONO_ENTRY_POINT(void, mono_thread_set_main, (MonoThread *thread)) \
    MONO_ENTRY_POINT(void, mono_set_find_plugin_callback, (MonoFindPluginCallback callback)) \
    MONO_ENTRY_POINT(void, mono_security_enable_core_clr, (void)) \
    MONO_ENTRY_POINT(void, mono_security_set_core_clr_platform_callback, (MonoCoreClrPlatformCB callback)) \
    MONO_ENTRY_POINT(void, mono_runtime_unhandled_exception_policy_set, (int policy)) \
    MONO_ENTRY_POINT(MonoClass*, mono_class_get_nesting_type, (MonoClass *klass)) \
    MONO_ENTRY_POINT(MonoVTable*, mono_class_vtable, (MonoDomain *domain, MonoClass *klass)) \
    MONO_ENTRY_POINT(MonoReflectionMethod*, mono_method_get_object, (MonoDomain *domain, MonoMethod *method, MonoClass *refclass)) \
    MONO_ENTRY_POINT(MonoMethodSignature*, mono_method_signature, (MonoMethod *method)) \
    MONO_ENTRY_POINT(MonoType*, mono_signature_get_params, (MonoMethodSignature *sig, void **iter)) \
    MONO_ENTRY_POINT(MonoType*, mono_signature_get_return_type, (MonoMethodSignature *sig)) \
    MONO_ENTRY_POINT(MonoType*, mono_class_get_type, (MonoClass *klass)) \
    MONO_ENTRY_POINT(void, mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded, (mono_bool value)) \
    MONO_ENTRY_POINT(void, mono_debug_init, (MonoDebugFormat format)) \
    MONO_ENTRY_POINT(void, mono_debug_open_image_from_memory, (MonoImage *image, const mono_byte *raw_contents, int size)) \
    MONO_ENTRY_POINT(uint32_t, mono_field_get_flags, (MonoClassField *field)) \
    MONO_ENTRY_POINT(MonoImage*, mono_image_open_from_data_full, (char *data, uint32_t data_len, mono_bool need_copy, MonoImageOpenStatus *status, mono_bool refonly)) \
    MONO_ENTRY_POINT(MonoImage*, mono_image_open_from_data_with_name, (char *data, uint32_t data_len, mono_bool need_copy, MonoImageOpenStatus *status, mono_bool refonly, const char *name)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_assembly_load_from, (MonoImage *image, const char *fname, MonoImageOpenStatus *status)) \
    MONO_ENTRY_POINT(mono_bool, mono_assembly_fill_assembly_name, (MonoImage *image, MonoAssemblyName *aname)) \
    MONO_ENTRY_POINT(char*, mono_stringify_assembly_name, (MonoAssemblyName *aname)) \
    MONO_ENTRY_POINT(mono_bool, mono_assembly_name_parse, (const char* name, MonoAssemblyName* aname)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_assembly_loaded, (MonoAssemblyName *aname)) \
    MONO_ENTRY_POINT(MonoObject*, mono_value_box, (MonoDomain *domain, MonoClass *klass, void* val)) \
    MONO_ENTRY_POINT(MonoImage*, mono_class_get_image, (MonoClass *klass)) \
    MONO_ENTRY_POINT(mono_bool, mono_signature_is_instance, (MonoMethodSignature *sig)) \
    MONO_ENTRY_POINT(MonoMethod*, mono_method_get_last_managed, (void)) \
    MONO_ENTRY_POINT(MonoClass*, mono_get_enum_class, (void)) \
    MONO_ENTRY_POINT(MonoType*, mono_class_get_byref_type, (MonoClass *klass)) \
    MONO_ENTRY_POINT(void, mono_field_static_get_value, (MonoVTable *vt, MonoClassField *field, void *value)) \
    MONO_ENTRY_POINT(void, mono_korvu_set_embeddinghostname, (const char* name)) \
    MONO_ENTRY_POINT(void, mono_set_assemblies_path, (const char* path)) \
    MONO_ENTRY_POINT(uint32_t, mono_gchandle_new, (MonoObject *obj, mono_bool pinned)) \
    MONO_ENTRY_POINT(MonoObject*, mono_gchandle_get_target, (uint32_t gchandle)) \
    MONO_ENTRY_POINT(uint32_t, mono_gchandle_new_weakref, (MonoObject *obj, mono_bool track_resurrection)) \
    MONO_ENTRY_POINT(mono_bool, mono_gchandle_is_in_domain, (uint32_t gchandle, MonoDomain* domain)) \
    MONO_ENTRY_POINT(MonoReflectionAssembly*, mono_assembly_get_object, (MonoDomain *domain, MonoAssembly *assembly)) \
    MONO_ENTRY_POINT(void, mono_gchandle_free, (uint32_t gchandle)) \
    MONO_ENTRY_POINT(void, mono_stack_walk, (MonoStackWalk func, void* user_data)) \
    MONO_ENTRY_POINT(char*, mono_pmip, (void* ip)) \
    MONO_ENTRY_POINT(MonoProperty*, mono_class_get_properties, (MonoClass* klass, void **iter)) \
    MONO_ENTRY_POINT(MonoMethod*, mono_property_get_get_method, (MonoProperty *prop)) \
    MONO_ENTRY_POINT(MonoObject*, mono_object_new_alloc_specific, (MonoVTable *vtable)) \
    MONO_ENTRY_POINT(MonoObject*, mono_object_new_specific, (MonoVTable *vtable)) \
    MONO_ENTRY_POINT(void, mono_gc_collect, (int generation)) \
    MONO_ENTRY_POINT(int, mono_gc_max_generation, (void)) \
    MONO_ENTRY_POINT(int64_t, mono_gc_get_used_size, (void)) \
    MONO_ENTRY_POINT(int64_t, mono_gc_get_heap_size, (void)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_image_get_assembly, (MonoImage *image)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_assembly_open, (const char *filename, MonoImageOpenStatus *status)) \
    MONO_ENTRY_POINT(mono_bool, mono_class_is_enum, (MonoClass *klass)) \
    MONO_ENTRY_POINT(MonoType*, mono_class_enum_basetype, (MonoClass *klass)) \
    MONO_ENTRY_POINT(int32_t, mono_class_instance_size, (MonoClass *klass)) \
    MONO_ENTRY_POINT(unsigned int, mono_object_get_size, (MonoObject *o)) \
    MONO_ENTRY_POINT(const char*, mono_image_get_filename, (MonoImage *image)) \
    MONO_ENTRY_POINT(MonoAssembly*, mono_assembly_load_from_full, (MonoImage *image, const char *fname, MonoImageOpenStatus *status, mono_bool refonly)) \
    MONO_ENTRY_POINT(MonoClass*, mono_class_get_interfaces, (MonoClass* klass, void **iter)) \
    MONO_ENTRY_POINT(void, mono_assembly_close, (MonoAssembly *assembly)) \
    MONO_ENTRY_POINT(MonoProperty*, mono_class_get_property_from_name, (MonoClass *klass, const char *name)) \
    MONO_ENTRY_POINT(MonoMethod*, mono_class_get_method_from_name, (MonoClass *klass, const char *name, int param_count)) \
    MONO_ENTRY_POINT(MonoClass*, mono_class_from_mono_type, (MonoType *type)) \
    MONO_ENTRY_POINT(mono_bool, mono_domain_set, (MonoDomain *domain, mono_bool force)) \
    MONO_ENTRY_POINT(void, mono_thread_push_appdomain_ref, (MonoDomain* domain)) \
    MONO_ENTRY_POINT(void, mono_thread_pop_appdomain_ref, (void)) \
    MONO_ENTRY_POINT(int, mono_runtime_exec_main, (MonoMethod *method, MonoArray *args, MonoObject **exc)) \
    MONO_ENTRY_POINT(MonoImage*, mono_get_corlib, (void)) \
    MONO_ENTRY_POINT(MonoClassField*, mono_class_get_field_from_name, (MonoClass *klass, const char *name)) \
    MONO_ENTRY_POINT(uint32_t, mono_class_get_flags, (MonoClass *klass)) \
    MONO_ENTRY_POINT(uint32_t, mono_parse_default_optimizations, (const char* p)) \
    MONO_ENTRY_POINT(void, mono_set_defaults, (int verbose_level, uint32_t opts)) \
    MONO_ENTRY_POINT(void, mono_set_dirs, (const char *assembly_dir, const char *config_dir)) \
    MONO_ENTRY_POINT(void, mono_jit_parse_options, (int argc, char * argv[])) \
    MONO_ENTRY_POINT(void*, mono_object_unbox, (MonoObject *obj)) \
    MONO_ENTRY_POINT(MonoObject*, mono_custom_attrs_get_attr, (MonoCustomAttrInfo *ainfo, MonoClass *attr_klass)) \
    MONO_ENTRY_POINT(mono_bool, mono_custom_attrs_has_attr, (MonoCustomAttrInfo *ainfo, MonoClass *attr_klass)) \
    MONO_ENTRY_POINT(MonoCustomAttrInfo*, mono_custom_attrs_from_field, (MonoClass *klass, MonoClassField *field)) \
    MONO_ENTRY_POINT(MonoCustomAttrInfo*, mono_custom_attrs_from_method, (MonoMethod *method)) \
    MONO_ENTRY_POINT(MonoCustomAttrInfo*, mono_custom_attrs_from_class, (MonoClass *klass)) \
    MONO_ENTRY_POINT(void, mono_custom_attrs_free, (MonoCustomAttrInfo *ainfo)) \
    MONO_ENTRY_POINT(void, g_free, (void* ptr))
