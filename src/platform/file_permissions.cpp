#include "platform/file_permissions.h"

#include <sys/stat.h>

bool readableByGroupOrOthers(const char* name)
{
    struct stat st {};
    if (::stat(name, &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}
