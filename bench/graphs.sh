# The benchmark graphs, sourced by the bench scripts: the generated ones (name and ubgen options), drawn on
# demand into a scratch folder (bench/out by default, never committed), and the real ones of ../shared/data.
#
#   graphDir NAME   the folder holding NAME's vertices.tsv and edges.tsv, generating it with $ubgen into
#                   $out when it is missing or was drawn with other options; "" for a graph not found.
# The sourcing script sets ubgen, out and data. gen-100m takes about 2.5 GB of disk and 30 s to draw.

declare -A genArgs=(
  [gen-1m]="--left 30000 --right 45000 --edges 1000000 --skew 2.5 --seed 1"
  [gen-10m]="--left 300000 --right 450000 --edges 10000000 --skew 2.5 --seed 2"
  [gen-100m]="--left 3000000 --right 4500000 --edges 100000000 --skew 2.5 --seed 2"
  [gen-dense]="--edges 1000000 --dense 0.1 --skew uniform --seed 3"
)

graphDir() {
  local g=$1
  if [[ -n ${genArgs[$g]:-} ]]; then
    local cmd="ubgen ${genArgs[$g]} --out $out/$g"
    if [[ ! -f $out/$g/meta.txt || $(head -1 "$out/$g/meta.txt") != "$cmd" ]]; then
      echo "[$(basename "$0")] generating $g" >&2
      mkdir -p "$out"
      # shellcheck disable=SC2086
      "$ubgen" ${genArgs[$g]} --out "$out/$g" >&2
    fi
    echo "$out/$g"
  elif [[ -f $data/$g/edges.tsv ]]; then
    echo "$data/$g"
  else
    echo ""
  fi
}
