# Writes the example isp.toml from the default settings: every key with its explanation,
# commented out, so the file changes nothing until a key is uncommented.
# Usage: cmake -DIN=config/settings.toml -DOUT=isp.toml -P ExampleSettings.cmake
file(READ "${IN}" defaults)
# A key line starts with a bare key and "="; section headers and comments stay as they are.
string(REGEX REPLACE "\n([A-Za-z0-9_-]+[ \t]*=)" "\n# \\1" commented "\n${defaults}")
string(SUBSTRING "${commented}" 1 -1 commented)
file(WRITE "${OUT}"
  "# Example isp.toml: every setting of isp with its default value, commented out.\n"
  "# Put the keys to change, uncommented, in a file isp.toml beside the program\n"
  "# (or in the file named by the environment variable ISP_CONFIG); keys left out\n"
  "# keep the defaults below.\n\n"
  "${commented}")
