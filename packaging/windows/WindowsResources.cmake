# The icon, manifest and version resource of the Windows program, made from
# the same SVG as the Linux icons and the version in project().
find_program(PELLARO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PELLARO_MAGICK convert REQUIRED)

function(pellaro_windows_resources target)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/windows)
    set(svg ${PROJECT_SOURCE_DIR}/resources/pellaro.svg)
    set(pngs)
    set(commands)
    foreach(size 16 24 32 48 64 256)
        list(APPEND pngs ${out}/icon-${size}.png)
        list(APPEND commands COMMAND ${PELLARO_RSVG_CONVERT} -w ${size} -h ${size} -o ${out}/icon-${size}.png ${svg})
    endforeach()
    add_custom_command(OUTPUT ${out}/pellaro.ico
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        ${commands}
        COMMAND ${PELLARO_MAGICK} ${pngs} ${out}/pellaro.ico
        DEPENDS ${svg}
        COMMENT "Drawing the Windows icon")
    set(PELLARO_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(PELLARO_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pellaro.exe.manifest ${out}/pellaro.exe.manifest @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/pellaro.rc.in ${out}/pellaro.rc @ONLY)
    set_source_files_properties(${out}/pellaro.rc PROPERTIES
        OBJECT_DEPENDS "${out}/pellaro.ico;${out}/pellaro.exe.manifest")
    target_sources(${target} PRIVATE ${out}/pellaro.rc)
endfunction()
