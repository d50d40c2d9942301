# The addresses and the maker's certificate built into the program. Each can be changed at build time here and,
# for one user, by a value in the settings store (platform/settings/AppSettings.h).
set(RAZURAR_HELP_ADDRESS "https://www.example.com/vexa/razurar/help" CACHE STRING
    "Built-in address of the help video (Help...)")
set(RAZURAR_SUPPORT_MAIL "support@example.com" CACHE STRING
    "Built-in support mail address (About box)")
set(RAZURAR_WEB_ADDRESS "https://www.example.com/vexa" CACHE STRING
    "Built-in address of the maker's web site (About box)")
set(RAZURAR_DOWNLOAD_HOST "downloads.example.com" CACHE STRING
    "Built-in host name of the maker's download server (update checks)")

set(RAZURAR_MAKER_CERTIFICATE "" CACHE STRING
    "Built-in path of the PEM file with the maker's certificate (setup programs must be signed under it)")

target_compile_definitions(razurar_platform PRIVATE
    RAZURAR_HELP_ADDRESS="${RAZURAR_HELP_ADDRESS}"
    RAZURAR_SUPPORT_MAIL="${RAZURAR_SUPPORT_MAIL}"
    RAZURAR_WEB_ADDRESS="${RAZURAR_WEB_ADDRESS}"
    RAZURAR_DOWNLOAD_HOST="${RAZURAR_DOWNLOAD_HOST}"
    RAZURAR_MAKER_CERTIFICATE="${RAZURAR_MAKER_CERTIFICATE}")
