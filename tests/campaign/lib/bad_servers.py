def run(workdir, full):
    return []
