#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct WindowsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platform_id = 0;
    std::string csd;  // service-pack text
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    virtual bool ComputerName(std::string& out) = 0;
    virtual bool UserName(std::string& out) = 0;
    virtual bool Version(WindowsVersion& out) = 0;
    // Both in Windows form ("C:\..."), as a path that FileSystem takes.
    virtual bool CurrentDirectory(std::string& out) = 0;
    virtual bool SystemDirectory(std::string& out) = 0;
};

SystemInfo& SystemSystemInfo();

}  // namespace plat
