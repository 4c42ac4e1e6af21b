# The files that each package installs, relative to the installation prefix
# (/usr in the Debian packages), one per line. Sourced by install_test.sh,
# which installs the build, and by contents_test.sh, which reads the
# packages, so that one list says what an installation holds.

# The command line's files.
cli_installed_files() {
  printf '%s\n' bin/korvane-converter-cli \
    share/man/man1/korvane-converter-cli.1.gz \
    share/man/ja/man1/korvane-converter-cli.1.gz \
    share/bash-completion/completions/korvane-converter-cli \
    share/locale/ja/LC_MESSAGES/korvane-converter-cli.mo \
    share/doc/korvane-converter-cli/copyright \
    share/doc/korvane-converter-cli/README.ja.md.gz
}

# The window's files, for the window's id $1.
window_installed_files() {
  local app_id=$1
  printf '%s\n' bin/korvane-converter \
    share/man/man1/korvane-converter.1.gz \
    share/man/ja/man1/korvane-converter.1.gz \
    "share/applications/$app_id.desktop" \
    share/mime/packages/korvane-converter.xml \
    "share/icons/hicolor/48x48/apps/$app_id.png" \
    "share/icons/hicolor/256x256/apps/$app_id.png" \
    "share/metainfo/$app_id.metainfo.xml" \
    share/doc/korvane-converter/copyright \
    share/doc/korvane-converter/README.ja.md.gz
}
