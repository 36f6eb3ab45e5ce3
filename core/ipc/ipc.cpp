// FIXME: placeholder so the library exists before its first real source lands; remove then.
namespace desktop_core::ipc {}
