#!/bin/bash
# A qorv batch on a Slurm allocation: one Dask scheduler, one Dask worker per node (each
# with all cores of its node as threads, so every run gets --threads=<cores of a node>),
# then the manifest's runs as tasks. Submit from the folder of the manifest:
#
#   sbatch --nodes=4 examples/batch/qorv-batch.sbatch study/manifest.txt
#
# The manifest's folder (with its Materials_Data and project folders) must be on a file
# system that every node sees, and the qorv programs and the Python package installed on
# every node (cmake --install, or pip install --no-build-isolation --no-index .).
#SBATCH --job-name=qorv-batch
#SBATCH --ntasks-per-node=1
#SBATCH --exclusive
#SBATCH --time=04:00:00
set -euo pipefail
manifest=${1:?usage: sbatch qorv-batch.sbatch MANIFEST}
scheduler_file=$PWD/qorv-scheduler-$SLURM_JOB_ID.json

dask scheduler --scheduler-file "$scheduler_file" &
while [ ! -s "$scheduler_file" ]; do sleep 1; done
# One worker process per node, its threads the node's cores.
srun --ntasks="$SLURM_JOB_NUM_NODES" --ntasks-per-node=1 \
  dask worker --scheduler-file "$scheduler_file" --nworkers 1 --nthreads "$SLURM_CPUS_ON_NODE" &
sleep 5

address=$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['address'])" "$scheduler_file")
python3 -m qorv.batch "$manifest" --scheduler "$address"
