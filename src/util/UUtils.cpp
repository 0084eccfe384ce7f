#include "util/UUtils.h"

#include "vcl/Registry.h"

bool AutoStartEntry(const QString& valueName, const QString& exePath, bool enable, bool write) {
    vcl::TRegistry registry;
    registry.RootKey = vcl::TRootKey::HKEY_CURRENT_USER;
    registry.OpenKey(vcl::RunKey, true);
    struct Closer {
        vcl::TRegistry& r;
        ~Closer() { r.CloseKey(); }
    } closer{registry};
    if (!write)
        return !registry.ReadString(valueName).isEmpty();
    if (enable)
        registry.WriteString(valueName, exePath);
    else
        registry.DeleteValue(valueName);
    return true;
}
