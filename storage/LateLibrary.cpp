#include "LateLibrary.h"

#include <dlfcn.h>

LateLibrary::LateLibrary(const char* soname)
{
    // The soname of the library the build was made against: its calls keep their meaning.
    m_handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        m_error = QString::fromLocal8Bit(dlerror());
}

void* LateLibrary::symbol(const char* name)
{
    if (!m_handle)
        return nullptr;
    void* found = dlsym(m_handle, name);
    if (!found && m_error.isEmpty())
        m_error = QString::fromLocal8Bit(dlerror());
    return found;
}
