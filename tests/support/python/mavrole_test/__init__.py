"""What the Python tests and benchmarks share (on PYTHONPATH from CMake; benchmarks import
bench/on_path.py first):

    timing       load_factor(), the machine's load that stretches every wait; until()
    tools        needs(): why a test cannot run without a tool, naming its package
    jsonlines    JsonLinesProcess: a program speaking JSON lines, with the one waiting rule
    rig          Rig: network namespaces joined by veth pairs (tests/netns_rig.sh)
    core_host    Host, RigTest: development hosts of the core in a rig; event predicates
    desk         Desk: Xvfb, a private session bus and the accessibility bus in a namespace;
                 DeskTool, Probe: JSON-lines helpers on a desk
    app          AppProcess, Home, AppRigTest: the model host or the program in a rig
    fetch_wire   the files.sock protocol (request line, frames), its limits read from C++
    file_domain  Domain: a peer core and the file server host serving clips to the provider
    atspi_driver the accessibility reader a desk runs with the system's Python
"""
