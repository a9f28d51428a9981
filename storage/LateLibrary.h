#pragma once

#include "LumoraError.h"

#include <QString>

// A shared library opened at its first need instead of being linked, for a library that only a
// few commands use but whose chain of dependencies every start would otherwise load. It stays
// loaded for the life of the process, as a linked one would.
class LateLibrary
{
public:
    explicit LateLibrary(const char* soname);

    // Looks `name` up into `into`; a name that is missing leaves a null function and the reason.
    template <typename Function> void resolve(const char* name, Function& into)
    {
        into = reinterpret_cast<Function>(symbol(name));
    }
    // Why the library or one of its functions could not be had; empty when all could.
    const QString& error() const { return m_error; }

private:
    void* symbol(const char* name);

    void* m_handle = nullptr;
    QString m_error;
};

// The functions of the library `soname`, looked up by `resolveAll` once per process for each type
// `Functions` (each library has a type of its own); every later call gives the same. Throws a LumoraError of `failure` with the reason filled in (%1) when the
// library or one of its functions cannot be had.
template <typename Functions>
const Functions& LateFunctions(const char* soname, void (*resolveAll)(LateLibrary&, Functions&),
                               const char* failure)
{
    struct Loaded
    {
        Functions functions{};
        QString error;
    };
    static const Loaded loaded = [&] {
        LateLibrary library(soname);
        Loaded result;
        resolveAll(library, result.functions);
        result.error = library.error();
        return result;
    }();
    if (!loaded.error.isEmpty())
        throw LumoraError(QString::fromUtf8(failure).arg(loaded.error));
    return loaded.functions;
}
